// The accessible role of the invoice window.
#include "form/WindowRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace kestrane {

namespace {

QAccessibleInterface* InvoiceWindowAccessible(const QString& className, QObject* object)
{
    // Only the window itself: its controls keep the interfaces Qt gives them.
    if (className != QLatin1String("kestrane::frmKestrane") || object == nullptr || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

void UseWindowRole()
{
    static const bool installed = [] {
        QAccessible::installFactory(InvoiceWindowAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace kestrane
