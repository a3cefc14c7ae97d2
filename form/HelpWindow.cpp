// The F1 help's text, built from the window's shortcut table, and its window.
#include "form/HelpWindow.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kestrane {

namespace {

// Paths come from the desktop and the file system: shown as text, never as markup.
QString Html(const QString& text)
{
    return text.toHtmlEscaped();
}

QString Path(const QString& path)
{
    // The path is escaped before the tags go round it, so a folder named "a&b" shows as typed and
    // the tags still work.
    return QStringLiteral("<code>%1</code>").arg(Html(QDir::toNativeSeparators(path)));
}

// A command to type, kept on one line.
QString Command(const QString& command)
{
    // Escaping comes first: were the blanks replaced before it, the "&" of each "&nbsp;" would be
    // escaped too and show as text.
    return QStringLiteral("<code>%1</code>").arg(Html(command).replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
}

// Builds the whole page as HTML: first the key rows, then the sentence on the output folder, then
// both set into one template. The program's folder is read only when facts.installed is false.
QString HelpHtml(const HelpFacts& facts)
{
    QString keys;
    const auto row = [&keys](const QString& key, const QString& what) {
        // Both texts go in with one arg call, so a "%2" within a key's text is not taken for the
        // second place.
        keys += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>").arg(Html(key), Html(what));
    };
    for (const ShortcutHelp& shortcut : facts.shortcuts)
        row(shortcut.keys, shortcut.what);
    // These keys are added by hand after the shortcuts of the table, so the list has two rows even
    // when facts.shortcuts is empty.
    row(HelpWindow::tr("Tab, Shift+Tab"), HelpWindow::tr("Go to the next or the previous field."));
    row(HelpWindow::tr("Space"), HelpWindow::tr("Press the button that has the focus; Generate is two Shift+Tab "
                                                "from the PO Number."));

    // An unknown folder is described in words and so gets no code tags; both forms are ready HTML
    // and must not be escaped again.
    const QString documents = facts.documentsFolder.isEmpty()
                                  ? HelpWindow::tr("the folder Kestrane in your documents folder")
                                  : Path(facts.documentsFolder);
    const QString where
        = facts.installed
              ? HelpWindow::tr("<code>810OUTPUT.x12</code> is written into %1, which is created when missing.")
                    .arg(documents)
              : HelpWindow::tr("<code>810OUTPUT.x12</code> is written into the program's folder, %1, when that "
                               "folder can be written, and otherwise into %2, which is created when missing.")
                    .arg(Path(facts.programFolder), documents);
    // All six values are filled in by a single arg call. With chained calls, a folder name holding
    // "%3" would have the version put into it. The places are numbered by argument, not by where
    // they stand: %3, the version, comes last in the text. The first two arguments are already
    // HTML.
    return HelpWindow::tr(
               "<h3>What this window does</h3>"
               "<p>The window holds one invoice to a buyer: the header, the bill-to, ship-to and remit-to parties, "
               "the terms, up to eight line items and the shipment details. It opens with a sample invoice; "
               "the extended prices and the totals follow every keystroke. A field with a problem gets a red "
               "frame, and its tooltip says what is wrong.</p>"
               "<p><b>Generate</b> writes the invoice as an X12 004010 interchange of two 810 invoices to "
               "<code>810OUTPUT.x12</code>, checks what it wrote and says Done. To invoice a buyer's purchase "
               "order (an X12 850), open it with Ctrl+O or drop its file on the window.</p>"
               "<h3>Keys</h3><table>%1</table>"
               "<h3>Where the file goes</h3>"
               "<p>%2 The Done message names the file's whole path whenever it is not the program's folder. An "
               "earlier file is replaced whole.</p>"
               "<h3>More help</h3>"
               "<p>The manual pages are installed with Kestrane in <code>/usr/share/man/man1</code>:</p>"
               "<table><tr><td>%4&nbsp;&nbsp;</td><td>this window</td></tr>"
               "<tr><td>%5&nbsp;&nbsp;</td><td>checking an X12 file on the command line</td></tr>"
               "<tr><td>%6&nbsp;&nbsp;</td><td>the program's options</td></tr></table>"
               "<h3>About</h3>"
               "<p>Kestrane %3<br>Copyright (c) 2026 The Kestrane developers<br>Released under the MIT licence; "
               "the licence and where the shipped guideline's code lists come from are in "
               "<code>/usr/share/doc/kestrane/copyright</code>.</p>")
        .arg(keys, where, QStringLiteral(KESTRANE_VERSION), Command(QStringLiteral("man kestrane")),
             Command(QStringLiteral("man kestrane-check")), Command(QStringLiteral("kestrane --help")));
}

} // namespace

// The text is built once here and facts is not kept, so later changes to it do not reach an open
// window. The widgets belong to the dialog and go with it.
HelpWindow::HelpWindow(const HelpFacts& facts, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(tr("Kestrane Help"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("txtHelp"));
    // By default a click on a link would make the browser load its target in place of the help.
    text->setOpenLinks(false);
    text->setHtml(HelpHtml(facts));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box emits rejected for it; without this connection
    // the button would do nothing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Lines of a comfortable length and most of the text without scrolling,
    // in proportion to the font's height, as far as the screen allows.
    const QFontMetrics metrics(text->font());
    // With a font height of 16 and a line spacing of 17 this is 576 by 748 pixels. On a screen
    // with 1366 by 768 available, nine tenths are 1229 by 691, so only the height is cut, to 691.
    QSize size(metrics.height() * 36, metrics.lineSpacing() * 44);
    // The parent's screen counts, as the primary one may have another size; with no screen at all
    // the size stays unbounded.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size);
}

} // namespace kestrane
