// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>

// A QLineEdit that hands each of its signals to the current filter.
class QKxLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit QKxLineEdit(QWidget* parent = nullptr);

public slots:
    void OnCursorPositionChanged(int nOld, int nNew);
    void OnEditingFinished();
    void OnReturnPressed();
    void OnSelectionChanged();
    void OnTextChanged(const QString& text);
    void OnTextEdited(const QString& text);
};
