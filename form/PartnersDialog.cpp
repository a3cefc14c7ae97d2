// The "Trading partners" dialog and the form that adds or edits a profile.
#include "form/PartnersDialog.h"

#include "edi/EdiError.h"
#include "edi/Guideline.h"
#include "form/FileDialogColumns.h"
#include "form/MessageWidth.h"
#include "partner/Folders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrane {

using partner::PartnerProfile;
using partner::PartnerProfileError;
using partner::ProfileProblem;

namespace {

// "none" names no partner on the command line (kestrane --partner none), so
// no profile may take it.
const QString kNoneId = QStringLiteral("none");

// Shows text exactly as it stands. Messages here carry profile names, paths and error texts, and
// QMessageBox would otherwise guess the format and could take a piece of them for markup.
void ShowPlainMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Kestrane"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    FitMessageBox(box);
    box.exec();
}

// True only if the accept button itself was pressed. Cancel is the default button and also what
// Escape or closing the box amounts to, so a stray Enter does not confirm.
bool AskPlain(QWidget* parent, const QString& question, const QString& accept)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane"), question, QMessageBox::Cancel, parent);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    FitMessageBox(box);
    box.exec();
    return box.clickedButton() == yes;
}

QString UsageWord(QChar usage)
{
    // Everything except P reads as test, the same rule the window's title follows.
    return usage == QLatin1Char('P') ? PartnersDialog::tr("production") : PartnersDialog::tr("test");
}

// The problems of an error, each line as its what() gives it but without the
// file's name, which the list shows already.
QString ProblemLines(const PartnerProfileError& error)
{
    QStringList lines;
    for (const ProfileProblem& problem : error.problems()) {
        QString key = problem.key;
        // Turns a settings key into the way it looks in the file: for "Files/LineEnd" the slash is
        // at 5, so the line begins "[Files] LineEnd". A problem with an empty key is listed by its
        // text alone.
        if (const qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0)
            key = QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
        lines << (key.isEmpty() ? problem.text : key + QStringLiteral(": ") + problem.text);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Builds the list and its buttons, connects them, and fills the list last, because Fill ends in
// UpdateButtons, which needs the list and the Edit, Remove and Choose buttons to exist. The dialog
// is accepted only through Choose; Add, Edit and Remove change the files at once, whatever way the
// dialog is closed afterwards.
PartnersDialog::PartnersDialog(const QString& current, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgPartners"));
    setWindowTitle(tr("Trading partners"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("The partner whose envelope and numbers the invoices carry:"), this);
    layout->addWidget(heading);
    auto* row = new QHBoxLayout;
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstPartners"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({tr("Name"), tr("Id"), tr("Usage")});
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    row->addWidget(list_, 1);
    auto* side = new QVBoxLayout;
    const auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Keeps Enter for the default button, Choose; an auto-default button would take it over
        // whenever it had the focus.
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    QPushButton* add = button("cmdAdd", tr("&Add..."));
    edit_ = button("cmdEdit", tr("&Edit..."));
    remove_ = button("cmdRemove", tr("&Remove"));
    side->addStretch(1);
    row->addLayout(side);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    choose_ = buttons->addButton(tr("C&hoose"), QDialogButtonBox::AcceptRole);
    choose_->setObjectName(QStringLiteral("cmdChoose"));
    choose_->setDefault(true);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, &PartnersDialog::Add);
    connect(edit_, &QPushButton::clicked, this, &PartnersDialog::Edit);
    connect(remove_, &QPushButton::clicked, this, &PartnersDialog::Remove);
    connect(choose_, &QPushButton::clicked, this, &PartnersDialog::Choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row reaches Choose even when the Choose button is disabled, so Choose has to
    // check for a broken profile itself.
    connect(list_, &QTreeWidget::itemActivated, this, &PartnersDialog::Choose);
    connect(list_, &QTreeWidget::currentItemChanged, this, &PartnersDialog::UpdateButtons);

    Fill(current);
    resize(620, 340);
}

// Rebuilds the list from the files on disk and selects the row whose id is select. If there is no
// such row, or select is empty, the "No partner" row is selected, so there is always a current row
// afterwards.
void PartnersDialog::Fill(const QString& select)
{
    list_->clear();
    broken_.clear();
    auto* none = new QTreeWidgetItem(list_, {tr("No partner (sample envelope)"), QString(), QString()});
    // Each row carries its id in UserRole, and this one carries an empty id. That is how
    // SelectedId tells "no partner" from no row at all.
    none->setData(0, Qt::UserRole, QString());
    QTreeWidgetItem* selected = none;
    for (const QString& id : partner::PartnerIds()) {
        QStringList columns;
        try {
            const PartnerProfile profile = partner::ReadPartnerProfile(id);
            columns = {profile.name, id, UsageWord(profile.usage)};
        } catch (const PartnerProfileError& e) {
            // A profile that cannot be read still gets a row, so it can be edited or removed. Its
            // presence in broken_ is what marks it as unusable for UpdateButtons, Remove and
            // Choose.
            broken_[id] = ProblemLines(e);
            columns = {tr("(cannot be used: Edit to correct it)"), id, QString()};
        }
        auto* item = new QTreeWidgetItem(list_, columns);
        item->setData(0, Qt::UserRole, id);
        if (const auto it = broken_.find(id); it != broken_.end())
            for (int c = 0; c < 3; ++c)
                item->setToolTip(c, it->second);
        if (id == select)
            selected = item;
    }
    // Selecting comes after the loop, when broken_ is complete, since the state of the Choose
    // button is decided from it.
    list_->setCurrentItem(selected);
    UpdateButtons();
}

// Has three kinds of answer: nullopt when no row is current, an empty id for the "No partner" row,
// and otherwise a profile's id. Callers that need a file must rule out the first two.
std::optional<QString> PartnersDialog::SelectedId() const
{
    const QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr)
        return std::nullopt;
    return item->data(0, Qt::UserRole).toString();
}

void PartnersDialog::UpdateButtons()
{
    const std::optional<QString> id = SelectedId();
    const bool profile = id && !id->isEmpty();
    edit_->setEnabled(profile);
    remove_->setEnabled(profile);
    // The "No partner" row may be chosen though it cannot be edited or removed; a broken profile
    // is the other way round.
    choose_->setEnabled(id && !broken_.contains(*id));
}

void PartnersDialog::Add()
{
    // The empty id is what puts the form into adding mode. After a save the list is read again and
    // the new profile's row selected; after Cancel nothing has changed and the list is left alone.
    PartnerProfileForm form(QString(), this);
    if (form.exec() == QDialog::Accepted)
        Fill(form.WrittenId());
}

void PartnersDialog::Edit()
{
    const std::optional<QString> id = SelectedId();
    if (!id || id->isEmpty())
        return;
    // A broken profile may be opened as well: Load then falls back to the raw values in the file.
    PartnerProfileForm form(*id, this);
    if (form.exec() == QDialog::Accepted)
        Fill(form.WrittenId());
}

void PartnersDialog::Remove()
{
    const std::optional<QString> id = SelectedId();
    if (!id || id->isEmpty())
        return;
    const QString file = partner::PartnerProfilePath(*id);
    // In a broken row the name column holds the "cannot be used" note, so the id stands in for the
    // name. The three values go into one arg() call, which replaces them together; chained calls
    // would also replace a "%2" that happened to be part of a name.
    if (!AskPlain(this,
                  tr("Remove the partner %1 (%2)?\n\nIts profile %3 is deleted. The sent log keeps the interchanges "
                     "sent to it and its control numbers, which go on if it is added again.")
                      .arg(broken_.contains(*id) ? *id : list_->currentItem()->text(0), *id, file),
                  tr("Remove")))
        return;
    if (!QFile::remove(file)) {
        ShowPlainMessage(this, QMessageBox::Warning,
                         tr("%1 cannot be removed. Give the clerk the right to change %2.")
                             .arg(file, QFileInfo(file).absolutePath()));
        return;
    }
    // Only the list moves to "No partner" here. The window keeps its partner until the dialog is
    // closed, when ShowPartners finds the profile file gone and lets it go.
    Fill(QString());
}

void PartnersDialog::Choose()
{
    const std::optional<QString> id = SelectedId();
    if (!id)
        return;
    if (const auto it = broken_.find(*id); it != broken_.end()) {
        ShowPlainMessage(this, QMessageBox::Warning,
                         tr("The profile %1 cannot be used:\n%2\n\nEdit it to correct it.")
                             .arg(partner::PartnerProfilePath(*id), it->second));
        return;
    }
    // Set before accept(), because the caller asks for the id as soon as exec() returns.
    chosen_ = *id;
    accept();
}

// Builds one row for each profile setting. An empty id means a new profile, with the values set
// here as its defaults; otherwise the id is fixed and Load fills the rest. The checks stay quiet
// while a new profile is typed until the first Save, but are shown at once for an existing one.
PartnerProfileForm::PartnerProfileForm(const QString& id, QWidget* parent)
    : QDialog(parent)
    , adding_(id.isEmpty())
{
    setObjectName(QStringLiteral("dlgPartnerProfile"));
    setWindowTitle(adding_ ? tr("Add a trading partner") : tr("Edit the trading partner %1").arg(id));
    auto* layout = new QVBoxLayout(this);
    // The dialog grows as the problems appear under the fields.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto* form = new QFormLayout;
    // Must stay the first item of the outer layout: AddRow finds the form again as item 0.
    layout->addLayout(form);

    const auto line = [this](const char* name, const QString& placeholder = {}) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setPlaceholderText(placeholder);
        return box;
    };
    id_ = line("txtId", tr("acme-retail"));
    name_ = line("txtName", tr("ACME Retail Corp."));
    senderQualifier_ = line("txtSenderQualifier", QStringLiteral("ZZ"));
    senderId_ = line("txtSenderId");
    receiverQualifier_ = line("txtReceiverQualifier", QStringLiteral("ZZ"));
    receiverId_ = line("txtReceiverId");
    usage_ = new QComboBox(this);
    usage_->setObjectName(QStringLiteral("cboUsage"));
    // The first item is the initial one, so a new profile starts as a test. The letter that goes
    // into the profile is the item's data, not its text, which is translated; each item needs data
    // that is not empty, since FromFields takes its first character.
    usage_->addItem(tr("T - test, until the partner says production"), QStringLiteral("T"));
    usage_->addItem(tr("P - production"), QStringLiteral("P"));
    acknowledgment_ = new QCheckBox(tr("The partner sends an interchange acknowledgment (ISA14 1)"), this);
    acknowledgment_->setObjectName(QStringLiteral("chkAcknowledgment"));
    firstControlNumber_ = new QSpinBox(this);
    firstControlNumber_->setObjectName(QStringLiteral("spnFirstControlNumber"));
    firstControlNumber_->setRange(1, static_cast<int>(partner::kLastControlNumber));
    groupSender_ = line("txtGroupSender");
    groupReceiver_ = line("txtGroupReceiver");
    version_ = line("txtVersion");
    version_->setText(QStringLiteral("004010"));
    outbound_ = line("txtOutbound", tr("empty: Documents/Kestrane/<id>/outbound"));
    inbound_ = line("txtInbound", tr("empty: Documents/Kestrane/<id>/inbound"));
    inbound_->setToolTip(tr("The folder the partner's 997 and TA1 acknowledgments arrive in"));
    guideline_ = line("txtGuideline", tr("empty: none"));
    lineEnd_ = new QComboBox(this);
    lineEnd_->setObjectName(QStringLiteral("cboLineEnd"));
    lineEnd_->addItem(tr("crlf - a carriage return and a line feed after each segment"), QStringLiteral("crlf"));
    lineEnd_->addItem(tr("lf - a line feed"), QStringLiteral("lf"));
    lineEnd_->addItem(tr("none - the segments on one line"), QStringLiteral("none"));
    expect997_ = new QCheckBox(tr("Expect a 997 for every invoice (overdue after 24 hours)"), this);
    expect997_->setObjectName(QStringLiteral("chkExpect997"));
    send997_ = new QCheckBox(tr("Send a 997 for every purchase order"), this);
    send997_->setObjectName(QStringLiteral("chkSend997"));
    send997_->setChecked(true);

    const auto picker = [this](const char* name, void (PartnerProfileForm::*pick)()) {
        auto* b = new QPushButton(tr("Choose..."), this);
        b->setObjectName(QLatin1String(name));
        // Without this, Enter in a text box could open a folder dialog instead of saving.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, pick);
        return b;
    };

    const auto section = [&](const QString& title) {
        auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), this);
        form->addRow(label);
    };
    section(tr("Partner"));
    // The empty key makes this the row for problems that belong to no setting, and ShowProblems
    // also sends those here whose key has no row.
    AddRow(QString(), tr("Id (the file's name):"), id_);
    AddRow(QStringLiteral("Partner/Name"), tr("Name:"), name_);
    section(tr("Interchange (ISA)"));
    AddRow(QStringLiteral("Interchange/SenderQualifier"), tr("Sender qualifier (ISA05):"), senderQualifier_);
    AddRow(QStringLiteral("Interchange/SenderId"), tr("Sender id (ISA06):"), senderId_);
    AddRow(QStringLiteral("Interchange/ReceiverQualifier"), tr("Receiver qualifier (ISA07):"), receiverQualifier_);
    AddRow(QStringLiteral("Interchange/ReceiverId"), tr("Receiver id (ISA08):"), receiverId_);
    AddRow(QStringLiteral("Interchange/Usage"), tr("Usage (ISA15):"), usage_);
    AddRow(QStringLiteral("Interchange/AcknowledgmentRequested"), tr("Acknowledgment (ISA14):"), acknowledgment_);
    AddRow(QStringLiteral("Interchange/FirstControlNumber"), tr("First control number:"), firstControlNumber_);
    section(tr("Group (GS)"));
    AddRow(QStringLiteral("Group/SenderCode"), tr("Sender code (GS02):"), groupSender_);
    AddRow(QStringLiteral("Group/ReceiverCode"), tr("Receiver code (GS03):"), groupReceiver_);
    AddRow(QStringLiteral("Group/Version"), tr("Version (GS08):"), version_);
    section(tr("Files and acknowledgments"));
    AddRow(QStringLiteral("Files/Outbound"), tr("Outbound folder:"), outbound_,
           picker("cmdChooseOutbound", &PartnerProfileForm::ChooseOutbound));
    AddRow(QStringLiteral("Files/Inbound"), tr("Inbound folder (997, TA1):"), inbound_,
           picker("cmdChooseInbound", &PartnerProfileForm::ChooseInbound));
    AddRow(QStringLiteral("Files/Guideline"), tr("Partner's guideline (SEF):"), guideline_,
           picker("cmdChooseGuideline", &PartnerProfileForm::ChooseGuideline));
    AddRow(QStringLiteral("Files/LineEnd"), tr("Line end:"), lineEnd_);
    // Under the files, without a heading of their own: the form stays within a small screen's height.
    AddRow(QStringLiteral("Acknowledgments/Expect997"), tr("997 acknowledgments:"), expect997_);
    AddRow(QStringLiteral("Acknowledgments/Send997"), QString(), send997_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("cmdSave"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &PartnerProfileForm::Save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Once the clerk has seen the checks, they follow every change.
    const auto recheck = [this] {
        if (checked_)
            ShowProblems(Problems());
    };
    // Finds only the boxes that exist by now, so it has to follow the rows above. A text box
    // created later would not be checked again as it changes.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        connect(box, &QLineEdit::textChanged, this, recheck);
    connect(usage_, &QComboBox::currentIndexChanged, this, recheck);
    connect(lineEnd_, &QComboBox::currentIndexChanged, this, recheck);

    if (!adding_) {
        id_->setText(id);
        // The id is the name of the profile's file. If it could be changed here, Save would write
        // a second profile and leave the first one behind.
        id_->setReadOnly(true);
        // The boxes are already connected, so Load's setText calls reach recheck. Setting checked_
        // only afterwards keeps the checks from running on a form that is half filled.
        Load(id);
        // A profile that could not be read shows what is wrong at once.
        checked_ = true;
        ShowProblems(Problems());
    }
    resize(640, sizeHint().height());
}

// Adds a labelled field with a hidden problem line under it, and a button beside it if one is
// given. The key has to be the one CheckPartnerProfile uses in its problems; otherwise the message
// appears under the id instead of under this field.
void PartnerProfileForm::AddRow(const QString& key, const QString& label, QWidget* field, QWidget* beside)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    if (beside != nullptr) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(beside);
        column->addLayout(row);
    } else {
        column->addWidget(field);
    }
    auto* problem = new QLabel(this);
    // Drops the three-letter prefix of the field's name, so txtOutbound gets lblProblemOutbound.
    // Object names of fields therefore need a prefix of exactly three letters.
    problem->setObjectName(QStringLiteral("lblProblem") + field->objectName().mid(3));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem->hide();
    column->addWidget(problem);
    auto* shown = new QLabel(label, this);
    shown->setBuddy(field);
    qobject_cast<QFormLayout*>(layout()->itemAt(0)->layout())->addRow(shown, column);
    // Both maps are filled together under one key; ShowProblems looks up fields_ with at() for
    // every key in problems_, which throws if one is missing.
    problems_[key] = problem;
    fields_[key] = field;
}

// Fills the fields in one of two ways: from the parsed profile if it can be read, else value by
// value from the settings file. ReadPartnerProfile throws before the first field is set, so the
// second way starts from the constructor's defaults.
void PartnerProfileForm::Load(const QString& id)
{
    const QString file = partner::PartnerProfilePath(id);
    try {
        const PartnerProfile p = partner::ReadPartnerProfile(id);
        name_->setText(p.name);
        senderQualifier_->setText(p.senderQualifier);
        senderId_->setText(p.senderId);
        receiverQualifier_->setText(p.receiverQualifier);
        receiverId_->setText(p.receiverId);
        usage_->setCurrentIndex(usage_->findData(QString(p.usage)));
        acknowledgment_->setChecked(p.acknowledgmentRequested);
        firstControlNumber_->setValue(static_cast<int>(p.firstControlNumber));
        groupSender_->setText(p.groupSender);
        groupReceiver_->setText(p.groupReceiver);
        version_->setText(p.version);
        outbound_->setText(p.outbound);
        inbound_->setText(p.inbound);
        guideline_->setText(p.guideline);
        lineEnd_->setCurrentIndex(lineEnd_->findData(QString::fromStdString(
            p.lineEnd == partner::LineEnd::Lf ? "lf" : (p.lineEnd == partner::LineEnd::None ? "none" : "crlf"))));
        expect997_->setChecked(p.expect997);
        send997_->setChecked(p.send997);
        lastControlNumber_ = p.lastControlNumber;
        // Kept as the base FromFields starts from, so a member of the profile that has no field
        // here survives an edit.
        read_ = p;
        return;
    } catch (const PartnerProfileError&) {
        // A bad profile: its values as they stand, for the checks to show.
    }
    QSettings settings(file, QSettings::IniFormat);
    // QSettings reads an unquoted value with commas as a list, for which toString() would give an
    // empty string. "Name=Smith, Jones" arrives as two entries and is joined back to "Smith,
    // Jones".
    const auto text = [&](const char* key) {
        const QVariant value = settings.value(QLatin1String(key));
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u", ") : value.toString();
    };
    name_->setText(text("Partner/Name"));
    senderQualifier_->setText(text("Interchange/SenderQualifier"));
    senderId_->setText(text("Interchange/SenderId"));
    receiverQualifier_->setText(text("Interchange/ReceiverQualifier"));
    receiverId_->setText(text("Interchange/ReceiverId"));
    // findData gives -1 for a value that is not offered; setting that index would leave the box
    // without a selection, and FromFields would then take the first character of an empty string.
    // The default T stays instead.
    if (const int at = usage_->findData(text("Interchange/Usage")); at >= 0)
        usage_->setCurrentIndex(at);
    acknowledgment_->setChecked(text("Interchange/AcknowledgmentRequested") == QLatin1String("1"));
    bool number = false;
    const uint first = text("Interchange/FirstControlNumber").toUInt(&number);
    // The range is tested before the cast to int. Text that is not a number, 0, or a number above
    // the last control number leaves the spin box at its default.
    if (number && first >= 1 && first <= partner::kLastControlNumber)
        firstControlNumber_->setValue(static_cast<int>(first));
    groupSender_->setText(text("Group/SenderCode"));
    groupReceiver_->setText(text("Group/ReceiverCode"));
    // A missing key keeps the default version from the constructor, while a key that is there but
    // empty empties the box, so the form shows what the file really says.
    if (settings.contains(QStringLiteral("Group/Version")))
        version_->setText(text("Group/Version"));
    outbound_->setText(text("Files/Outbound"));
    inbound_->setText(text("Files/Inbound"));
    guideline_->setText(text("Files/Guideline"));
    if (const int at = lineEnd_->findData(text("Files/LineEnd")); at >= 0)
        lineEnd_->setCurrentIndex(at);
    // Their defaults where the file says neither 0 nor 1.
    expect997_->setChecked(text("Acknowledgments/Expect997") == QLatin1String("1"));
    send997_->setChecked(text("Acknowledgments/Send997") != QLatin1String("0"));
}

// Gives the profile as the form now stands, unchecked. Problems, Save and the folder pickers all
// work from it, so what is checked is also what is written. It begins with a copy of read_ and
// overwrites the members that have fields.
PartnerProfile PartnerProfileForm::FromFields() const
{
    PartnerProfile p = read_;
    p.id = id_->text();
    p.name = name_->text();
    p.senderQualifier = senderQualifier_->text();
    p.senderId = senderId_->text();
    p.receiverQualifier = receiverQualifier_->text();
    p.receiverId = receiverId_->text();
    p.usage = usage_->currentData().toString().front();
    p.acknowledgmentRequested = acknowledgment_->isChecked();
    p.firstControlNumber = static_cast<std::uint32_t>(firstControlNumber_->value());
    p.lastControlNumber = lastControlNumber_;
    p.groupSender = groupSender_->text();
    p.groupReceiver = groupReceiver_->text();
    p.version = version_->text();
    p.outbound = outbound_->text();
    p.inbound = inbound_->text();
    p.guideline = guideline_->text();
    const QString end = lineEnd_->currentData().toString();
    p.lineEnd = end == QLatin1String("lf")     ? partner::LineEnd::Lf
                : end == QLatin1String("none") ? partner::LineEnd::None
                                               : partner::LineEnd::CrLf;
    p.expect997 = expect997_->isChecked();
    p.send997 = send997_->isChecked();
    return p;
}

// Gathers what is wrong with the current fields, cheaply enough to run at every change: the
// profile's own checks, then the two rules about its id. The guideline file is not opened here;
// Save does that.
std::vector<ProfileProblem> PartnerProfileForm::Problems() const
{
    const PartnerProfile profile = FromFields();
    std::vector<ProfileProblem> problems = partner::CheckPartnerProfile(profile);
    if (profile.id == kNoneId)
        problems.push_back({QString(), tr("\"none\" stands for no partner (kestrane --partner none). Name the "
                                          "profile otherwise.")});
    else if (adding_ && partner::IsPartnerId(profile.id) && QFileInfo::exists(partner::PartnerProfilePath(profile.id)))
        problems.push_back({QString(), tr("There is a partner %1 already. Edit that one, or give this one another "
                                          "id.")
                                           .arg(profile.id)});
    return problems;
}

// Shows the problems under their fields and returns true if there are any. It goes through every
// row, not just those with a problem, so messages from an earlier check disappear once they no
// longer apply.
bool PartnerProfileForm::ShowProblems(const std::vector<ProfileProblem>& problems)
{
    std::map<QString, QStringList> byKey;
    // Several problems of one key share one label, a line each. A key without a row goes to the
    // empty key, so its message is still seen, under the id.
    for (const ProfileProblem& problem : problems)
        byKey[problems_.contains(problem.key) ? problem.key : QString()] << problem.text;
    for (const auto& [key, label] : problems_) {
        const auto it = byKey.find(key);
        label->setText(it == byKey.end() ? QString() : it->second.join(QLatin1Char('\n')));
        label->setVisible(it != byKey.end());
        // A screen reader says the problem with the field, as the window's marked fields do.
        fields_.at(key)->setAccessibleDescription(label->text());
        // A form's row takes a wrapped label's one-line height; the label
        // spans the field column, as wide as the id's box.
        label->setMinimumHeight(it == byKey.end() ? 0 : std::max(0, label->heightForWidth(id_->width())));
    }
    return !problems.empty();
}

void PartnerProfileForm::ChooseOutbound()
{
    ChooseFolder(outbound_, tr("The folder the partner's invoices go to"), partner::OutboundFolder(FromFields()));
}

void PartnerProfileForm::ChooseInbound()
{
    ChooseFolder(inbound_, tr("The folder the partner's acknowledgments arrive in"),
                 partner::InboundFolder(FromFields()));
}

// Puts the picked folder into box, and leaves box alone if the dialog is cancelled. Starting at
// /home/ann/Documents/Kestrane/acme/outbound when only /home/ann/Documents exists, the loop climbs
// three levels and opens there; if it finds nothing below the root, the dialog opens where it
// would by itself.
void PartnerProfileForm::ChooseFolder(QLineEdit* box, const QString& title, const QString& start)
{
    QFileDialog dialog(this, title);
    dialog.setObjectName(QStringLiteral("dlgChoose") + box->objectName().mid(3));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The folder named, else the nearest folder that exists above the default one.
    for (QString folder = start; !folder.isEmpty() && folder != QLatin1String("/"); folder = QFileInfo(folder).path())
        if (QFileInfo(folder).isDir()) {
            dialog.setDirectory(folder);
            break;
        }
    ShowFileDialogColumnsWhole(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        box->setText(dialog.selectedFiles().constFirst());
}

void PartnerProfileForm::ChooseGuideline()
{
    QFileDialog dialog(this, tr("The partner's 810 guideline"));
    dialog.setObjectName(QStringLiteral("dlgChooseGuideline"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({tr("SEF guidelines (*.sef *.SEF)"), tr("All files (*)")});
    ShowFileDialogColumnsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A guideline kept beside the profiles is named relative to them, so the
    // folder can be moved or restored as a whole.
    const QString picked = dialog.selectedFiles().constFirst();
    const QString folder = partner::PartnersFolder();
    // The slash added to the folder keeps a neighbour with a longer name from matching: with
    // /cfg/partners, the file /cfg/partners/acme.sef becomes acme.sef, while
    // /cfg/partners-old/acme.sef keeps its full path.
    guideline_->setText(!folder.isEmpty() && picked.startsWith(folder + QLatin1Char('/'))
                            ? QDir(folder).relativeFilePath(picked)
                            : picked);
}

// Checks in order of cost: the fields first, the guideline file only if they pass, and the write
// last. The dialog stays open at the first step that fails, with the problems shown, and closes
// only after the profile is written.
void PartnerProfileForm::Save()
{
    checked_ = true;
    std::vector<ProfileProblem> problems = Problems();
    // The guideline is read once, here, not at every keystroke: a file the
    // window could not use would be found only when the partner is chosen.
    if (const QString path = partner::GuidelinePath(FromFields()); problems.empty() && !path.isEmpty()) {
        try {
            if (!edi::ReadGuideline(QFile::encodeName(path).toStdString())->FindSet("810"))
                problems.push_back({QStringLiteral("Files/Guideline"),
                                    tr("%1 defines no 810 invoice. Choose the partner's 810 guideline, or leave it "
                                       "empty.")
                                        .arg(path)});
        } catch (const edi::EdiError& e) {
            problems.push_back(
                {QStringLiteral("Files/Guideline"), tr("%1 Choose the partner's 810 guideline, or leave it empty.")
                                                        .arg(QString::fromStdString(e.what()))});
        }
    }
    // A guideline problem is known to this call only. The next change of a text field shows the
    // result of Problems() alone, so the message goes away until Save is pressed again.
    if (ShowProblems(problems))
        return;
    try {
        partner::WritePartnerProfile(FromFields());
    } catch (const PartnerProfileError& e) {
        // What the checks above cannot see: the folder or file refused.
        ShowProblems(e.problems());
        ShowPlainMessage(this, QMessageBox::Warning, QString::fromStdString(e.what()));
        return;
    }
    // Set only after the write has succeeded; PartnersDialog uses it to select the saved row when
    // exec() returns.
    written_ = id_->text();
    accept();
}

} // namespace kestrane
