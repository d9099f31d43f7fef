#pragma once

#include "ui/UiAction.h"
#include "ui/models/PanelModel.h"
#include "ui/models/UiState.h"

#include <QSet>
#include <QString>

#include <array>
#include <optional>

// The skipped steps as stored: names sorted and joined by ",", read back ignoring empty pieces.
struct SkippedSteps {
    QSet<QString> names;

    static SkippedSteps read(const QString& stored);
    QString written() const;
    SkippedSteps with(const QString& name) const;
    bool contains(const QString& name) const { return names.contains(name); }
};

// What the guided setup window shows: the introduction or the six steps, built from the controller's state
// and the stored skipped steps.
struct SetupModel {
    static constexpr int stepCount = 6;

    struct Step {
        int number = 0;
        QString title;
        QString subtitle;
        QString detail;
        bool done = false;
        bool current = false;
        QString accessibilityValue; // "Done", "Next step", "Step N"
        std::optional<UiButton> skip;
        QList<UiButton> actions;
        bool operator==(const Step&) const = default;
    };
    struct ChatKey {
        ChatOffer chat;
        bool chosen = false;
        QString name; // the phone name when chosen, else the catalogue name
        bool enabled = true;
        double opacity = 1.0;
        QString tooltip;
        UiAction toggle;
        bool renamable = false;
        bool operator==(const ChatKey&) const = default;
    };
    // Step 5's inline pairing block, while that step is current.
    struct InlinePairing {
        std::optional<QString> url; // the code to draw
        QString countdown;          // or the waiting text
        bool waiting = false;       // the bridge isn't listening yet: no code, no button
        std::optional<UiButton> newCode;
        bool operator==(const InlinePairing&) const = default;
    };

    std::array<bool, stepCount> done{};
    std::optional<int> currentStep; // 1-based; none when all are done
    QString progressText;
    QList<Step> steps;
    QList<ChatKey> chatKeys;
    std::optional<InlinePairing> inlinePairing;
    UiButton finish;

    static SetupModel build(const UiState& state, const SkippedSteps& skipped, const QDateTime& now);

    // Whether the window opens on its introduction: only when the stored flag is present and false.
    static bool startsWithIntro(const UiState& state) { return state.setupFinished == false; }

    // "Expires in 4:59 · works once" or "Code expired".
    static QString inlineCountdown(qint64 expiresAtMillis, const QDateTime& now);
    static QString chatTooltip(const ChatOffer& chat);
};
