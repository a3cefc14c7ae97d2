// Answering a purchase order file the window read with the 997 its partner expects.
#include "form/frmKestrane.h"

#include "generate/GenerateCommand.h"
#include "generate/OrderAcknowledgment.h"

#include <QFile>

namespace kestrane {

void frmKestrane::AcknowledgePurchaseOrders(const std::string& localPath)
{
    // The sample envelope answers nobody; an order from someone else is not
    // the chosen partner's to answer.
    if (!partner_)
        return;
    const AcknowledgmentsWritten written = kestrane::AcknowledgePurchaseOrders(
        localPath, *partner_, QFile::encodeName(programFolder_).toStdString(), generate_->Now());
    if (!written.failure.isEmpty())
        ShowMessage(MessageKind::Warning, written.failure);
}

} // namespace kestrane
