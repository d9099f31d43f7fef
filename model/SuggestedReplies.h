#pragma once

#include <QString>
#include <QStringList>

// At most two ready-made answers to an agent's closing question, offered on the phone as buttons: "Yes" and
// "No" for a yes/no question, or the two alternatives of a question of the form "A or B?". Anything else
// gives the empty list. Depends on nothing but its argument.
QStringList suggestedReplies(const QString& question);
