// The window's keys: one table, from which every shortcut is registered and
// the F1 help lists them.
#include "edi/ProgramFiles.h"
#include "form/HelpWindow.h"
#include "form/frmKestrane.h"
#include "generate/OutputPlace.h"

#include <QFile>
#include <QKeySequence>
#include <QShortcut>

namespace kestrane {

// Keeps the window's keys in one table and serves both their registration and the help from it, so
// a row added there works and is listed without further code. RegisterShortcuts binds each row's
// key to its member function. ShowHelp puts the same rows, with the program's folders, into a help
// window that it builds once and keeps in help_.
struct frmKestrane::ShortcutRow {
    const char* keys; // QKeySequence::PortableText
    const char* what; // the help's words for it
    void (frmKestrane::*action)();
};

// The array is static, so the span returned stays valid after the call.
std::span<const frmKestrane::ShortcutRow> frmKestrane::Shortcuts()
{
    // clang-format off
    static constexpr ShortcutRow rows[] = {
        {"Ctrl+N", QT_TR_NOOP("Start a new invoice: the buyer's fields empty, your remit-to kept."), &frmKestrane::NewInvoice},
        {"Ctrl+O", QT_TR_NOOP("Open a buyer's purchase order (an X12 850) as a new invoice, or read a partner's acknowledgment (a 997 or TA1)."), &frmKestrane::ChoosePurchaseOrder},
        {"Ctrl+H", QT_TR_NOOP("Show the invoices sent to the partner, and open one again as a correction or a template."), &frmKestrane::ShowSentInvoices},
        {"Ctrl+R", QT_TR_NOOP("Read acknowledgments from the Inbound folder: the partner's 997s and TA1s not read yet."), &frmKestrane::ReadInbound},
        {"Ctrl+T", QT_TR_NOOP("Choose the trading partner, or add, edit and remove partners."), &frmKestrane::ShowPartners},
        {"F1", QT_TR_NOOP("Show this help."), &frmKestrane::ShowHelp},
    };
    // clang-format on
    return rows;
}

void frmKestrane::RegisterShortcuts()
{
    for (const ShortcutRow& row : Shortcuts()) {
        // Portable text is read the same on each platform; the window, as parent, owns the
        // shortcut.
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(row.keys), QKeySequence::PortableText), this);
        connect(shortcut, &QShortcut::activated, this, row.action);
    }
}

void frmKestrane::ShowHelp()
{
    if (!help_) {
        HelpFacts facts;
        // The table only marks its words for translation; tr translates them here. The keys are
        // shown as the platform writes them.
        for (const ShortcutRow& row : Shortcuts())
            facts.shortcuts.push_back({QKeySequence(QString::fromLatin1(row.keys), QKeySequence::PortableText)
                                           .toString(QKeySequence::NativeText),
                                       tr(row.what)});
        facts.programFolder = programFolder_;
        facts.documentsFolder = DocumentsOutputFolder();
        facts.installed = edi::FindShippedGuideline(QFile::encodeName(programFolder_).toStdString()).installed;
        help_ = new HelpWindow(facts, this);
        // Qt::Window: a window of its own beside the invoice, not a modal over it.
        help_->setWindowFlag(Qt::Window);
    }
    // For a help window already open behind another, show alone changes nothing; raise and
    // activateWindow bring it to the front.
    help_->show();
    help_->raise();
    help_->activateWindow();
}

} // namespace kestrane
