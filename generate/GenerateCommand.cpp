// Placeholder until the Generate command lands: keeps the window linkable.
#include "form/frmKestrane.h"

namespace kestrane {

void frmKestrane::cmdGenerate_Click() {}
void frmKestrane::AddInvoiceContent() {}
void frmKestrane::AddShipTo() {}
void frmKestrane::AddBillTo() {}
void frmKestrane::AddRemitTo() {}
void frmKestrane::AddLineItem(std::int16_t) {}

} // namespace kestrane
