// Choosing the window's trading partner: at start-up, in the dialog, and
// remembered between runs.
#include "form/PartnerChoice.h"

#include "form/FieldChecks.h"
#include "form/PartnersDialog.h"
#include "form/frmKestrane.h"
#include "partner/Folders.h"
#include "partner/SentLog.h"

#include "edi/EdiError.h"
#include "edi/Guideline.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestrane {

namespace {

// The one key the remembered choice is stored under. ShowPartners writes it when the dialog is
// accepted and clears it when that partner's profile is gone; ChooseStartupPartner reads it only
// when the command line says nothing about a partner. An empty value means no partner, just as a
// missing key does.
const QString kChosenKey = QStringLiteral("Partners/Chosen");

} // namespace

QString ChoiceSettingsPath()
{
    const QString folder = partner::ConfigFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Kestrane.conf");
}

QString RememberedPartnerId()
{
    // With no settings path there is no file to ask, and the answer is the same as for a missing
    // key: an empty id, which the callers take as no partner.
    const QString path = ChoiceSettingsPath();
    if (path.isEmpty())
        return {};
    return QSettings(path, QSettings::IniFormat).value(kChosenKey).toString();
}

bool RememberPartnerId(const QString& id)
{
    const QString path = ChoiceSettingsPath();
    if (path.isEmpty())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kChosenKey, id);
    // QSettings holds changes back and writes them later, so the write is forced here. Without it,
    // status() could not yet tell that the file refused the change.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::shared_ptr<const edi::Guideline> frmKestrane::ReadPartnerGuideline(const std::string& localPath,
                                                                        const PartnerGuidelineFile& other) const
{
    // The overload with an error code answers false for a path that cannot be examined. The
    // throwing one would raise filesystem_error, which ChoosePartner does not catch, as it expects
    // EdiError only.
    std::error_code unknown;
    if (other.guideline && std::filesystem::equivalent(localPath, other.path, unknown))
        return other.guideline;
    std::shared_ptr<const edi::Guideline> guideline = edi::ReadGuideline(localPath);
    // A guideline that reads well but lacks the checked set is refused with the same exception
    // type as an unreadable one, so ChoosePartner warns about both in one place and goes on
    // without it.
    if (!guideline->FindSet(FieldChecks::kCheckedSet))
        throw edi::EdiError(localPath + " defines no 810 invoice");
    return guideline;
}

void frmKestrane::CompileFieldChecks()
{
    checks_->Compile(checkGuideline_.get(), PartnerGuidelines());
}

// Makes profile the window's partner, or none when it is empty: first partner_ and the title, then
// the guideline that belongs to it. A guideline that fails costs a warning but not the partner,
// who stays chosen. The field checks are compiled again only if the guideline object changed.
void frmKestrane::ChoosePartner(std::optional<partner::PartnerProfile> profile)
{
    partner_ = std::move(profile);
    const QString title = QStringLiteral("Generate EDI X12 810");
    if (!partner_) {
        setWindowTitle(title);
    } else {
        setWindowTitle(
            QStringLiteral("%1 - %2 (%3)")
                .arg(title, partner_->name, partner_->usage == QLatin1Char('P') ? tr("production") : tr("test")));
    }
    // The partner's guideline goes with the partner; one given on the
    // command line stays for the run, and both apply.
    PartnerGuidelineFile chosen;
    if (const QString path = partner_ ? partner::GuidelinePath(*partner_) : QString(); !path.isEmpty()) {
        chosen.path = QFile::encodeName(path).toStdString();
        try {
            chosen.guideline = ReadPartnerGuideline(chosen.path, commandLineGuideline_);
        } catch (const edi::EdiError& e) {
            chosen.guideline.reset();
            ShowMessage(MessageKind::Warning,
                        (commandLineGuideline_.guideline
                             ? tr("The guideline of %1 cannot be used, so the invoice is checked against the shipped "
                                  "guideline and the one given on the command line.")
                             : tr("The guideline of %1 cannot be used, so the invoice is checked against the shipped "
                                  "guideline alone."))
                            .arg(partner_->name),
                        tr("Press Ctrl+T and edit the partner to choose its 810 guideline (Guideline= in %1).")
                            .arg(partner::PartnerProfilePath(partner_->id)),
                        QString::fromStdString(e.what()));
        }
    }
    // Compares the objects, not the paths. Two partners without a guideline are both null and
    // count as the same, as do two that share the command line's object. A file read afresh is a
    // new object, so a guideline edited under the same path takes effect.
    const bool same = chosen.guideline == profileGuideline_.guideline;
    profileGuideline_ = std::move(chosen);
    if (same)
        return;
    // Comes after profileGuideline_ is replaced, because the checks are compiled from the
    // guidelines the window holds at that moment; CheckAll then judges what the fields already
    // contain by the new rules.
    CompileFieldChecks();
    checks_->CheckAll();
}

void frmKestrane::ChooseStartupPartner(const std::optional<QString>& commandLine)
{
    // A command line choice goes before the remembered one even when it is empty, which means no
    // partner. The word "none" has that meaning on the command line only.
    const QString id = commandLine ? *commandLine : RememberedPartnerId();
    if (id.isEmpty() || (commandLine && id == QLatin1String("none"))) {
        ChoosePartner(std::nullopt);
        return;
    }
    try {
        ChoosePartner(partner::ReadPartnerProfile(id));
        // Runs only once a partner is chosen, since it reads partner_->id. It deals with
        // SentLogError itself, so the handler below sees profile errors alone.
        StartFromSentLog();
    } catch (const partner::PartnerProfileError& e) {
        ChoosePartner(std::nullopt);
        ShowMessage(MessageKind::Warning,
                    tr("The trading partner %1 cannot be used, so the invoice carries the sample envelope.").arg(id),
                    tr("Press Ctrl+T to correct the profile (Edit) or choose another partner."),
                    QString::fromStdString(e.what()));
    }
}

void frmKestrane::ShowPartners()
{
    PartnersDialog dialog(partner_ ? partner_->id : QString(), this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    if (chosen) {
        const QString id = dialog.ChosenId();
        // A failed write does not stop the choice: the warning is shown, and the partner is still
        // taken for this window below.
        if (!RememberPartnerId(id))
            ShowMessage(MessageKind::Warning,
                        tr("Kestrane cannot remember the partner for the next start: %1 cannot be written.")
                            .arg(ChoiceSettingsPath()),
                        tr("The partner is chosen for this window only."));
        if (id.isEmpty()) {
            ChoosePartner(std::nullopt);
            return;
        }
        try {
            ChoosePartner(partner::ReadPartnerProfile(id));
        } catch (const partner::PartnerProfileError& e) {
            ChoosePartner(std::nullopt);
            ShowMessage(MessageKind::Warning, tr("The trading partner %1 cannot be used.").arg(id), {},
                        QString::fromStdString(e.what()));
        }
        return;
    }
    // Closed: a partner removed meanwhile is let go and forgotten, one edited
    // is taken as it now is.
    const QString remembered = RememberedPartnerId();
    if (!remembered.isEmpty() && !QFileInfo::exists(partner::PartnerProfilePath(remembered)))
        RememberPartnerId(QString());
    if (partner_) {
        const QString id = partner_->id;
        // The window's partner can differ from the remembered one, for instance when it came from
        // the command line, so its file is looked for separately.
        if (!QFileInfo::exists(partner::PartnerProfilePath(id))) {
            ChoosePartner(std::nullopt);
            return;
        }
        try {
            // The profile is read before ChoosePartner is entered. If reading throws, partner_ has
            // not been touched and the earlier values stay in use.
            ChoosePartner(partner::ReadPartnerProfile(id));
        } catch (const partner::PartnerProfileError&) {
            // Left as it was chosen; the list says what is wrong with it now.
        }
    }
}

// Needs partner_ to be set. Starts a new invoice, then copies the remit-to and terms boxes from an
// earlier written one. Without a log, or without a written row in it, the invoice stays as
// NewInvoice left it.
void frmKestrane::StartFromSentLog()
{
    NewInvoice();
    std::optional<partner::SentInterchange> last;
    try {
        if (const std::optional<partner::SentLog> log = partner::SentLog::OpenToRead()) {
            // The supplier's own data: this partner's last invoice, else any partner's.
            for (const std::optional<QString>& partnerId :
                 {std::optional<QString>(partner_->id), std::optional<QString>()}) {
                const std::vector<partner::SentInterchange> sent = log->Interchanges(partnerId);
                // Searches from the end and skips rows that were not written: of written, written,
                // not written, the second is taken. The second pass, over all partners, happens
                // only if this partner has no written row.
                const auto written = std::find_if(sent.rbegin(), sent.rend(),
                                                  [](const partner::SentInterchange& row) { return row.written; });
                if (written != sent.rend()) {
                    last = *written;
                    break;
                }
            }
        }
    } catch (const partner::SentLogError& e) {
        ShowMessage(MessageKind::Warning,
                    tr("Kestrane cannot read the sent log, so the remit-to and the terms of your last invoice are not "
                       "filled in."),
                    QString::fromStdString(e.what()), {});
        return;
    }
    if (!last)
        return;
    for (QLineEdit* box : {txtRemitToName, txtRemitToID, txtRemitToAddress, txtRemitToCity, txtRemitToState,
                           txtRemitToZip, txtDiscountPerc, txtDiscountDaysDue, txtNetDays, txtTermsDesc}) {
        // Saved fields are matched by the box's object name, so renaming a box would cut it off
        // from the invoices already logged. A box without a saved field keeps what NewInvoice gave
        // it.
        const auto field = std::find_if(last->fields.begin(), last->fields.end(),
                                        [box](const partner::SentField& f) { return f.name == box->objectName(); });
        if (field != last->fields.end())
            box->setText(field->text);
    }
    txtInvoiceNo->setFocus();
}

} // namespace kestrane
