// SPDX-License-Identifier: MIT
#pragma once

#include "behaviours/qkxfilter.h"

#include <QStringList>
#include <QWidget>
#include <functional>

// A filter that writes down every forwarded hook as "Hook(sender,args...)" and, for
// OnCreateWidget, lets the test supply its own widget.
class RecordingFilter : public QKxFilter
{
public:
    // Entries are appended in the order the hooks fire. Tests clear this list to drop what their
    // own setup caused, then compare it whole with an expected list.
    QStringList calls;
    // This is an optional factory for OnCreateWidget. While it is empty, that hook returns
    // nullptr.
    std::function<QWidget*(const QString&, QWidget*, const QString&)> create;

    // The three arguments are handed to create unchanged. This hook writes nothing to calls.
    QWidget* OnCreateWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        return create ? create(className, parent, name) : nullptr;
    }
    // Booleans are written through b, so a checked trigger of an object named "w" is recorded as
    // "OnActionTriggered(w,true)".
    bool OnActionTriggered(QObject* s, bool c) override { return add("OnActionTriggered", s, b(c)); }
    bool OnButtonClicked(QObject* s, bool c) override { return add("OnButtonClicked", s, b(c)); }
    bool OnButtonToggled(QObject* s, bool c) override { return add("OnButtonToggled", s, b(c)); }
    bool OnComboIndexChanged(QObject* s, int i) override { return add("OnComboIndexChanged", s, n(i)); }
    bool OnSpinTextChanged(QObject* s, const QString& t) override { return add("OnSpinTextChanged", s, t); }
    // QString::number with its default format writes 2.5 as "2.5". The double spin box's own text
    // hook carries "2.50" instead.
    bool OnDoubleValueChanged(QObject* s, double v) override { return add("OnDoubleValueChanged", s, QString::number(v)); }
    bool OnIntValueChanged(QObject* s, int v) override { return add("OnIntValueChanged", s, n(v)); }
    bool OnCheckStateChanged(QObject* s, int v) override { return add("OnCheckStateChanged", s, n(v)); }
    bool OnCurrentIndexChanged(QObject* s, int i) override { return add("OnCurrentIndexChanged", s, n(i)); }
    // Both positions go into one argument joined by a comma. For example, old -1 and new 1 give
    // "OnEditCursorPositionChanged(w,-1,1)".
    bool OnEditCursorPositionChanged(QObject* s, int o, int p) override
    {
        return add("OnEditCursorPositionChanged", s, n(o) + QLatin1Char(',') + n(p));
    }
    // No argument is passed, so add gets a null QString and the entry has no comma, as in
    // "OnEditFinished(w)".
    bool OnEditFinished(QObject* s) override { return add("OnEditFinished", s); }
    bool OnEditSelectionChanged(QObject* s) override { return add("OnEditSelectionChanged", s); }
    bool OnEditTextChanged(QObject* s, const QString& t) override { return add("OnEditTextChanged", s, t); }
    bool OnEditTextEdited(QObject* s, const QString& t) override { return add("OnEditTextEdited", s, t); }
    bool OnSliderDragged(QObject* s, int v) override { return add("OnSliderDragged", s, n(v)); }
    bool OnTableSelectionChanged(QObject* s) override { return add("OnTableSelectionChanged", s); }

private:
    // Gives "true" or "false", the spelling the expected lists in the tests use.
    static QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static QString n(int v) { return QString::number(v); }
    // Builds "hook(sender" from the sender's objectName, or "null" when there is no sender. A
    // comma and args follow only when args is non-null, so an empty but non-null text still adds
    // the comma. The closing parenthesis comes last. Every recording hook returns false from here.
    bool add(const char* hook, QObject* sender, const QString& args = QString())
    {
        QString entry = QLatin1String(hook) + QLatin1Char('(') + (sender ? sender->objectName() : QStringLiteral("null"));
        if (!args.isNull())
            entry += QLatin1Char(',') + args;
        calls.append(entry + QLatin1Char(')'));
        return false;
    }
};
