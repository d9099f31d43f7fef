#pragma once

#include "ui/UiAction.h"
#include "ui/models/UiState.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The pairing window: a code with its countdown, the phone that just paired, or a wait for the bridge.
struct PairingModel {
    enum class Phase { code, paired, expired, waiting };

    Phase phase = Phase::waiting;
    QString title;
    std::optional<QString> url; // code: the invite's text, drawn as the QR code
    QString countdownText;
    QString caption;                 // code: the computer's name; waiting/expired: the text shown
    bool allowKeysReminder = false;  // paired without Accessibility
    std::optional<UiButton> primary; // paired: "Done" or "Allow Keys…"
    UiButton newCode;

    static PairingModel build(const UiState& state, const QDateTime& now);

    // Seconds left cut toward zero; under one second the code reads expired.
    static qint64 secondsLeft(qint64 expiresAtMillis, const QDateTime& now);
    static QString countdown(qint64 expiresAtMillis, const QDateTime& now);
};
