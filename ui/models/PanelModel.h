#pragma once

#include "ui/UiAction.h"
#include "ui/models/UiState.h"

#include <QList>
#include <QString>

#include <optional>

// The colours the views use; the widgets turn them into the panel's sRGB values.
enum class Tone { white, orange, green, red, blue };

// An orange framed message with optional small buttons.
struct Notice {
    QString message;
    QList<UiButton> buttons;
    bool operator==(const Notice&) const = default;
};

// Everything the tray item's panel shows, built from the controller's state alone.
struct PanelModel {
    struct Readout {
        QString label;
        bool ok = false;
        QString detail;
        UiAction click; // none unless the tile responds to a click
        bool operator==(const Readout&) const = default;
    };
    struct DeviceRow {
        QString phoneID;
        QString name; // as stored: plain text
        bool online = false;
        bool tablet = false;
        QString detail; // "Connected", "Last seen …", or empty
        UiButton unpair;
        bool operator==(const DeviceRow&) const = default;
    };
    struct AgentRow {
        QString id;
        QString project;
        bool autoApproving = false;
        QString statusWord;
        Tone tone = Tone::white;
        bool lit = false;
        double wordOpacity = 1.0;
        QString headline;
        bool operator==(const AgentRow&) const = default;
    };
    struct RuleRow {
        QUuid id;
        QString pattern;
        QString detail; // project · action kind
        UiButton revoke;
        bool operator==(const RuleRow&) const = default;
    };

    static constexpr int maxAgentRows = 5;

    // Header.
    QString statusText;
    Tone statusTone = Tone::white;
    bool statusLit = false;

    // Status section.
    QList<Readout> readouts;
    QList<Notice> notices;

    // Devices.
    UiButton pair;
    std::optional<QString> devicesEmptyText;
    QList<DeviceRow> devices;

    // Agents.
    QList<UiButton> agentsMenu; // empty: no menu
    std::optional<QString> agentsEmptyText;
    QList<AgentRow> agents;
    std::optional<QString> chatLine; // the chat sessions' names joined by " · "
    std::optional<QString> rulesTitle;
    QList<RuleRow> rules;

    // Profiles.
    QList<UiButton> profilesMenu;
    std::optional<QString> profileLine; // app, then " → " and the profile
    bool profileLit = false;
    QString profileCountText;
    std::optional<Notice> profilesNotice;

    // Demo section, present only when launched with the demo option.
    bool showsMock = false;
    QString mockText;
    QList<UiButton> mockButtons;

    // Footer.
    QString macName;
    QList<UiButton> footer;

    static PanelModel build(const UiState& state, const QDateTime& now);

    // One session's row, for its tests.
    static AgentRow agentRow(const AgentSession& session);
};
