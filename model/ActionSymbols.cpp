/*
 * Guesses a symbol name for a key from the words of its title, in English or Portuguese. guess
 * first reduces the title to lower-case words with single spaces at both ends, then tries the
 * table's keywords from top to bottom and stops at the first whole-word hit. Title and keywords
 * must go through the same composition and padding, because the comparison is a plain substring
 * search.
 */
#include "model/ActionSymbols.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <initializer_list>

namespace {

// One symbol and the words that select it. The lists only point at their arrays, which live as
// long as the table because its rows are initialized in place; copying a row does not copy the
// words.
struct SymbolRow {
    const char16_t* symbol;
    std::initializer_list<const char16_t*> keywords;
};

// Searched in order, and keywords within a row in order: a more specific keyword in an earlier row wins
// over a shorter one later ("new window" is found before "new").
const SymbolRow symbolRows[] = {
    {u"plus.magnifyingglass", {u"zoom in", u"ampliar"}},
    {u"minus.magnifyingglass", {u"zoom out", u"reduzir"}},
    {u"arrow.up.left.and.arrow.down.right", {u"actual size", u"zoom to fit", u"fit"}},
    {u"macwindow.badge.plus", {u"new window", u"nova janela"}},
    {u"plus.square.on.square", {u"new tab", u"novo separador"}},
    {u"folder.badge.plus", {u"new folder", u"nova pasta"}},
    {u"arrow.uturn.backward", {u"reopen", u"reabrir"}},
    {u"xmark.square", {u"close tab", u"close window", u"close", u"fechar"}},
    {u"magnifyingglass", {u"find", u"search", u"procurar", u"pesquisar"}},
    {u"square.and.pencil", {u"new", u"compose", u"novo", u"nova"}},
    {u"folder", {u"open", u"abrir"}},
    {u"square.and.arrow.down", {u"save as", u"save", u"guardar"}},
    {u"square.and.arrow.up", {u"export", u"share", u"exportar", u"partilhar"}},
    {u"printer", {u"print", u"imprimir"}},
    {u"arrow.uturn.backward", {u"undo", u"desfazer"}},
    {u"arrow.uturn.forward", {u"redo", u"refazer"}},
    {u"scissors", {u"cut", u"cortar"}},
    {u"doc.on.doc", {u"copy", u"copiar"}},
    {u"doc.on.clipboard", {u"paste", u"colar"}},
    {u"plus.square.on.square", {u"duplicate", u"duplicar"}},
    {u"checkmark.rectangle.stack", {u"select all", u"selecionar tudo"}},
    {u"trash", {u"delete", u"remove", u"trash", u"apagar", u"eliminar"}},
    {u"archivebox", {u"archive", u"arquivar"}},
    {u"arrowshape.turn.up.left.2", {u"reply all", u"responder a todos"}},
    {u"arrowshape.turn.up.left", {u"reply", u"responder"}},
    {u"arrowshape.turn.up.right", {u"forward", u"reencaminhar"}},
    {u"paperplane", {u"send", u"enviar"}},
    {u"sidebar.left", {u"sidebar", u"barra lateral"}},
    {u"arrow.up.left.and.arrow.down.right", {u"full screen", u"ecrã completo"}},
    {u"minus.square", {u"minimize", u"minimizar"}},
    {u"arrow.clockwise", {u"reload", u"refresh", u"recarregar", u"atualizar"}},
    {u"chevron.left", {u"back", u"previous", u"anterior", u"retroceder"}},
    {u"chevron.right", {u"next", u"seguinte", u"avançar"}},
    {u"bookmark", {u"bookmark", u"favorite", u"marcador"}},
    {u"clock.arrow.circlepath", {u"history", u"histórico"}},
    {u"arrow.down.circle", {u"download", u"transferências"}},
    {u"gearshape", {u"settings", u"preferences", u"definições", u"preferências"}},
    {u"bubble.left", {u"comment", u"comentário"}},
    {u"bubble.left.and.bubble.right", {u"chat", u"message", u"conversa", u"mensagem"}},
    {u"bold", {u"bold", u"negrito"}},
    {u"italic", {u"italic", u"itálico"}},
    {u"underline", {u"underline", u"sublinhado"}},
    {u"play.fill", {u"play", u"present", u"run", u"reproduzir", u"apresentar", u"executar"}},
    {u"stop.fill", {u"stop", u"parar"}},
    {u"hammer", {u"build", u"compilar"}},
    {u"checkmark.diamond", {u"test", u"testar"}},
    {u"speaker.slash", {u"mute", u"silenciar"}},
    {u"eye.slash", {u"hide", u"ocultar"}},
    {u"eye", {u"show", u"mostrar"}},
    {u"lock", {u"lock", u"bloquear"}},
    {u"power", {u"quit", u"sair"}},
    {u"questionmark.circle", {u"help", u"ajuda"}},
    {u"command", {u"palette", u"command", u"comando"}},
    {u"terminal", {u"terminal"}},
    {u"chevron.left.forwardslash.chevron.right", {u"code", u"código"}},
    {u"photo", {u"image", u"png", u"imagem"}},
    {u"link", {u"link", u"address", u"endereço", u"ligação"}},
    {u"folder", {u"folder", u"pasta"}},
    {u"tray", {u"inbox", u"caixa de entrada"}},
    {u"flag", {u"flag", u"assinalar"}},
    {u"star", {u"star", u"estrela"}},
    {u"calendar", {u"calendar", u"calendário"}},
    {u"keyboard", {u"shortcut", u"keyboard", u"atalho", u"teclado"}},
};

// Lower-cased, reduced to letters, numbers and plain spaces, padded with one space at each end, and
// composed, so that every keyword can be looked for as " keyword " and matches whole words only. Whole
// characters (grapheme clusters) are kept or dropped by their first code point, so a letter keeps its
// combining accent.
QString searchableTitle(const QString& title)
{
    // Lower-casing comes first because it can change the length of the text, and the boundaries
    // below are offsets into the lowered string. The keywords are not lowered, so the table has to
    // hold them in lower case.
    const QString lower = title.toLower();
    QString kept = QStringLiteral(" ");
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    // The finder answers -1 once it is past the end. For an empty title that happens at once,
    // which leaves two spaces and so matches no keyword.
    for (qsizetype end = clusters.toNextBoundary(); end != -1; end = clusters.toNextBoundary()) {
        const QStringView cluster = QStringView(lower).mid(start, end - start);
        start = end;
        // Decoded to a full code point, so a letter stored as a surrogate pair is not judged by
        // half of it.
        const char32_t first = cluster.toUcs4().value(0);
        // Dropped characters leave no space behind: "Re-open" becomes "reopen" and is found, but
        // "Copy/Paste" becomes "copypaste" and is not. Spaces are not merged either, so "Zoom -
        // In" keeps two and misses "zoom in".
        if (cluster == u" " || QChar::isLetterOrNumber(first))
            kept += cluster;
    }
    kept += u' ';
    // Composed last, on the finished text, so that "código" typed with a separate accent equals
    // the keyword written with a single letter.
    return kept.normalized(QString::NormalizationForm_C);
}

} // namespace

namespace ActionSymbols {

std::optional<QString> guess(const QString& title)
{
    const QString searchable = searchableTitle(title);
    // The row order decides, not the word order of the title: "Open Settings" gets the folder of
    // "open" and never reaches "settings". A symbol may stand in several rows for this reason;
    // "Show Folder" gives the eye, and moving the late "folder" row up to the "open" row would
    // change that.
    for (const SymbolRow& row : symbolRows) {
        for (const char16_t* keyword : row.keywords) {
            // The spaces keep "fit" from matching inside "Profit". They also rule out plurals:
            // "Bookmarks" does not match "bookmark" and ends up without a symbol.
            const QString padded = u' ' + QString::fromUtf16(keyword) + u' ';
            if (searchable.contains(padded.normalized(QString::NormalizationForm_C)))
                return QString::fromUtf16(row.symbol);
        }
    }
    return std::nullopt;
}

} // namespace ActionSymbols
