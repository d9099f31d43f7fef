/*
 * Looks each wording up through Qt's translation on every call, so a translator installed later
 * affects later calls.
 */
#include "model/ThisComputer.h"

#include <QCoreApplication>

namespace ThisComputer {

QString name()
{
    return QCoreApplication::translate("ThisComputer", "this computer");
}

QString sentenceStart()
{
    return QCoreApplication::translate("ThisComputer", "This computer");
}

QString noun()
{
    return QCoreApplication::translate("ThisComputer", "Computer");
}

} // namespace ThisComputer
