/*
 * Supplies the default texts for a missing control grant and for missing menu access, and the
 * prompt that prints the first of them.
 */
#include "platform/Desktop.h"

#include <QCoreApplication>

#include <cstdio>

QString Desktop::permissionMessage()
{
    return QCoreApplication::translate(
        "Desktop",
        "Pallisor Bridge can't control this desktop: it needs an X11 display, and none could be opened.");
}

QString Desktop::menuAccessMessage()
{
    return QCoreApplication::translate("Desktop",
                                       "Pallisor Bridge can't press menus here: they need the desktop's "
                                       "accessibility support, which Allow… turns on.");
}

void Desktop::promptForControl()
{
    // The call is virtual, so a desktop that overrides the text has its own printed.
    std::fprintf(stderr, "%s\n", qPrintable(permissionMessage()));
    accessibility().promptForTrust();
}
