// SPDX-License-Identifier: MIT
#include "composition/qkxlineedit.h"

#include "behaviours/qkxfilter.h"

QKxLineEdit::QKxLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Every slot looks up the current filter only when its signal fires.
    connect(this, &QLineEdit::cursorPositionChanged, this, &QKxLineEdit::OnCursorPositionChanged);
    connect(this, &QLineEdit::editingFinished, this, &QKxLineEdit::OnEditingFinished);
    connect(this, &QLineEdit::returnPressed, this, &QKxLineEdit::OnReturnPressed);
    connect(this, &QLineEdit::selectionChanged, this, &QKxLineEdit::OnSelectionChanged);
    connect(this, &QLineEdit::textChanged, this, &QKxLineEdit::OnTextChanged);
    connect(this, &QLineEdit::textEdited, this, &QKxLineEdit::OnTextEdited);
}

// Forwards both the old and the new cursor positions unchanged.
void QKxLineEdit::OnCursorPositionChanged(int nOld, int nNew)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnEditCursorPositionChanged(this, nOld, nNew);
}

void QKxLineEdit::OnEditingFinished()
{
    // With no current filter each of these signals is dropped.
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnEditFinished(this);
}

void QKxLineEdit::OnReturnPressed()
{
}

void QKxLineEdit::OnSelectionChanged()
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnEditSelectionChanged(this);
}

// textChanged also fires for changes made in code, and textEdited fires only for user edits. The
// filter receives each through its own entry.
void QKxLineEdit::OnTextChanged(const QString& text)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnEditTextChanged(this, text);
}

void QKxLineEdit::OnTextEdited(const QString& text)
{
    if (QKxFilter* filter = QKxFilter::current())
        filter->OnEditTextEdited(this, text);
}
