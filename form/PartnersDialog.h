// The "Trading partners" dialog (Ctrl+T) and its profile form: the clerk
// lists, adds, edits, removes and chooses partners here, and never edits a
// profile's file by hand.
//
// PartnersDialog lists the profiles of PartnersFolder() (a bad one too, with
// what is wrong, so that it can be corrected) below "No partner (sample
// envelope)"; Choose accepts it with the id chosen. PartnerProfileForm holds
// every key of a profile, shows CheckPartnerProfile's problems at the fields
// they belong to, and writes the file with WritePartnerProfile only when
// there is none.
#pragma once

#include "partner/PartnerProfile.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace kestrane {

class PartnersDialog : public QDialog {
    Q_OBJECT

public:
    // current: the id of the window's partner, selected at first; empty for none.
    explicit PartnersDialog(const QString& current, QWidget* parent = nullptr);

    // After Choose: the id chosen, empty for no partner.
    const QString& ChosenId() const { return chosen_; }

private:
    // Lists the profiles anew and selects select (empty: no partner).
    void Fill(const QString& select);
    // The id of the selected row: empty for no partner; nullopt for none selected.
    std::optional<QString> SelectedId() const;
    void UpdateButtons();
    void Add();
    void Edit();
    void Remove();
    void Choose();

    QTreeWidget* list_{};
    QPushButton* edit_{};
    QPushButton* remove_{};
    QPushButton* choose_{};
    // The problems of each listed profile that cannot be used, by id.
    std::map<QString, QString> broken_;
    QString chosen_;
};

class PartnerProfileForm : public QDialog {
    Q_OBJECT

public:
    // A form for a new profile when id is empty, else for the profile of id
    // as its file holds it (a bad one with its problems shown).
    explicit PartnerProfileForm(const QString& id, QWidget* parent = nullptr);

    // The id of the profile written, once Save succeeded.
    const QString& WrittenId() const { return written_; }

private:
    void AddRow(const QString& key, const QString& label, QWidget* field, QWidget* beside = nullptr);
    // Fills the fields from the file of id, value by value as it stands.
    void Load(const QString& id);
    partner::PartnerProfile FromFields() const;
    // The problems of the fields; empty when the profile can be written.
    std::vector<partner::ProfileProblem> Problems() const;
    // Shows each problem under its field; returns whether there was any.
    bool ShowProblems(const std::vector<partner::ProfileProblem>& problems);
    void ChooseOutbound();
    void ChooseInbound();
    // Asks for a folder, starting at start or the nearest folder above it that exists, into box.
    void ChooseFolder(QLineEdit* box, const QString& title, const QString& start);
    void ChooseGuideline();
    void Save();

    bool adding_ = true;
    bool checked_ = false; // after a first Save, the checks follow every change
    std::optional<std::uint32_t> lastControlNumber_;
    // The profile as read, under the fields: a key the form were to have no
    // field for is kept by a Save.
    partner::PartnerProfile read_;
    QLineEdit* id_{};
    QLineEdit* name_{};
    QLineEdit* senderQualifier_{};
    QLineEdit* senderId_{};
    QLineEdit* receiverQualifier_{};
    QLineEdit* receiverId_{};
    QComboBox* usage_{};
    QCheckBox* acknowledgment_{};
    QSpinBox* firstControlNumber_{};
    QLineEdit* groupSender_{};
    QLineEdit* groupReceiver_{};
    QLineEdit* version_{};
    QLineEdit* outbound_{};
    QLineEdit* inbound_{};
    QLineEdit* guideline_{};
    QComboBox* lineEnd_{};
    QCheckBox* expect997_{};
    QCheckBox* send997_{};
    // The label under each field that shows its problems, by the key
    // ("Interchange/SenderId"; "" for the id).
    std::map<QString, QLabel*> problems_;
    std::map<QString, QWidget*> fields_; // by the same keys

    QString written_;
};

} // namespace kestrane
