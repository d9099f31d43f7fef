#pragma once

#include <QString>

// How the texts a person reads (in the windows, and on the phone for display) name the computer the
// bridge runs on. Only display texts use it: wire values, reasons and ids keep their own spelling.
namespace ThisComputer {

// "this computer", for the middle of a sentence.
QString name();
// "This computer", for the start of one.
QString sentenceStart();
// "Computer", for a label that names it alone (the name the computer goes by when it has none).
QString noun();

} // namespace ThisComputer
