// The marker of a text box whose text a partner may reject.
//
// A red frame drawn over the box's own border, so nothing moves or resizes
// and the text stays readable in the narrowest box (the State boxes are 33
// pixels wide); the problem, in the clerk's words, as the box's tooltip and
// as its accessible description for screen readers.
#pragma once

#include <QString>

class QLineEdit;

namespace kestrane {

// Marks box with problem, or clears its marker when problem is empty.
void MarkField(QLineEdit* box, const QString& problem);
// True while box is marked.
bool IsMarked(const QLineEdit* box);
// A tooltip that shows plain, a paragraph a line, whatever markup it seems to
// hold (it quotes what was typed or received).
QString PlainToolTip(const QString& plain);

} // namespace kestrane
