// The "Sent invoices" dialog (Ctrl+H): the sent log of the window's partner,
// newest first, with each interchange's status, filtered by any text the
// clerk types; the entry opened is loaded into the window
// (frmKestrane::LoadSentInvoice), as a correction or a template.
//
// ReadSentEntries reads the log once and closes it, so the dialog holds no
// connection while it is open and other windows write on; the dialog shows
// what it was given.
#pragma once

#include "partner/AckMatch.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace kestrane {

// An interchange of the log as the history shows it.
struct SentEntry {
    partner::SentInterchange sent;
    partner::SentStatus status = partner::SentStatus::Awaiting;
    // What the partner's answers said, oldest first: a paragraph each, its
    // kind, when it came and its codes worded. Empty when none came.
    QString answers;
};

// The profile's interchanges (by its id) in the log at path, newest first
// (by the press, then by the log's order), each with its status at now
// (overdue only when the profile expects a 997) and the answers to it.
// Empty when nothing was sent yet; SentLogError when the log cannot be read.
std::vector<SentEntry> ReadSentEntries(const partner::PartnerProfile& profile, const QDateTime& now,
                                       const QString& path = partner::DefaultDatabasePath());

class SentInvoicesDialog : public QDialog {
    Q_OBJECT

public:
    // entries as ReadSentEntries gives them, for the partner named partnerName.
    SentInvoicesDialog(const QString& partnerName, std::vector<SentEntry> entries, QWidget* parent = nullptr);

    // After Open: the interchange opened; null before.
    const partner::SentInterchange* Chosen() const;

private:
    // The entry of the current row, of those the filter shows; nullopt for none.
    std::optional<std::size_t> Current() const;
    // Keeps a row selected while any is shown, and Open enabled with it.
    void FollowFilter();
    void Open();

    std::vector<SentEntry> entries_;
    std::optional<std::size_t> chosen_;
    QLineEdit* filter_{};
    QTreeView* list_{};
    QStandardItemModel* model_{};
    QSortFilterProxyModel* shown_{};
    QLabel* empty_{};
    QPushButton* open_{};
};

} // namespace kestrane
