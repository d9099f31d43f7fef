#pragma once

#include "base/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// A meeting in progress, shown above the phone's keys. Only scripted demo data fills it.
struct MeetingState {
    QString title;
    QDateTime startedAt;
    QStringList agenda; // in order; required on reading, may be empty

    static MeetingState fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const MeetingState&) const = default;
};
