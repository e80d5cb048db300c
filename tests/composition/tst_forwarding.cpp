// SPDX-License-Identifier: MIT
// Every forwarding widget hands its real Qt signals to the current filter, with
// itself as sender and the signal's arguments unchanged.
#include "composition/qkxaction.h"
#include "composition/qkxcheckbox.h"
#include "composition/qkxcombobox.h"
#include "composition/qkxdoublespinbox.h"
#include "composition/qkxlineedit.h"
#include "composition/qkxlistwidget.h"
#include "composition/qkxpushbutton.h"
#include "composition/qkxradiobutton.h"
#include "composition/qkxslider.h"
#include "composition/qkxspinbox.h"
#include "composition/qkxtablewidget.h"
#include "composition/qkxtabwidget.h"
#include "composition/qkxtoolbutton.h"
#include "recordingfilter.h"

#include <QMetaMethod>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

// QFETCH needs a metatype to carry const QMetaObject* in a test data column.
Q_DECLARE_METATYPE(const QMetaObject*)

class TestForwarding : public QObject
{
    Q_OBJECT
private slots:
    // Each forwards() row sets a stack filter as current. Clearing it here means no row leaves a
    // destroyed filter in place.
    void cleanup() { QKxFilter::setCurrent(nullptr); }
    void forwards_data();
    void forwards();
    void noFilterForwardsNothing();
    void slotDeclarations_data();
    void slotDeclarations();
};

namespace {

// Builds the widget for one case, prepares it without recording, then acts.
struct Case
{
    // The window owns the widget under test. An action gets the window as parent, so it is
    // destroyed with it.
    std::unique_ptr<QWidget> window;
    QAction* action = nullptr;
};

// Every object under test is named "w", which is the sender name in the expected entries.
QWidget* add(QWidget* window, QWidget* w)
{
    w->setObjectName(QStringLiteral("w"));
    window->layout()->addWidget(w);
    return w;
}

// Kinds are matched by prefix, so "push checkable" takes the push branch and checks its own name
// there. "double spin" does not start with "spin", so it reaches its own branch.
void prepare(const QString& kind, Case& c)
{
    c.window.reset(new QWidget);
    new QVBoxLayout(c.window.get());
    QWidget* win = c.window.get();
    if (kind.startsWith("push")) {
        auto* b = static_cast<QKxPushButton*>(add(win, new QKxPushButton));
        b->setText("go");
        b->setCheckable(kind == "push checkable");
    } else if (kind == "tool") {
        add(win, new QKxToolButton);
    } else if (kind.startsWith("radio")) {
        add(win, new QKxRadioButton)->setProperty("text", "r");
        // A sibling makes the pair exclusive, so that a checked one stays checked.
        win->layout()->addWidget(new QRadioButton("other"));
    } else if (kind == "check") {
        add(win, new QKxCheckBox)->setProperty("text", "c");
    } else if (kind == "combo") {
        static_cast<QComboBox*>(add(win, new QKxComboBox))->addItems({"a", "b", "c"});
    } else if (kind.startsWith("spin")) {
        add(win, new QKxSpinBox);
    } else if (kind == "double spin") {
        add(win, new QKxDoubleSpinBox);
    } else if (kind.startsWith("slider")) {
        add(win, new QKxSlider(nullptr));
    } else if (kind == "tab") {
        auto* t = static_cast<QTabWidget*>(add(win, new QKxTabWidget));
        t->addTab(new QWidget, "one");
        t->addTab(new QWidget, "two");
    } else if (kind.startsWith("list")) {
        auto* l = static_cast<QListWidget*>(add(win, new QKxListWidget));
        l->addItems({"a", "b", "c"});
        // Row 0 becomes current before recording starts. In MultiSelection mode, selecting item 1
        // later changes the selection without moving the current row.
        l->setSelectionMode(QAbstractItemView::MultiSelection);
        l->setCurrentRow(0);
    } else if (kind == "table") {
        auto* t = static_cast<QTableWidget*>(add(win, new QKxTableWidget));
        t->setRowCount(2);
        t->setColumnCount(2);
    } else if (kind.startsWith("edit")) {
        // Focus lets the later key clicks reach the line edit.
        add(win, new QKxLineEdit)->setFocus();
    } else if (kind.startsWith("action")) {
        c.action = new QKxAction(win);
        c.action->setObjectName("w");
        c.action->setCheckable(kind == "action checkable");
    }
    // Mouse and key clicks need a shown, exposed window.
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
}

void act(const QString& kind, Case& c)
{
    // For the action kinds this finds no widget, and w is not used.
    QWidget* w = c.window->findChild<QWidget*>("w");
    // Radio buttons and check boxes react to clicks on their indicator and text only.
    if (kind.startsWith("push") || kind == "tool" || kind.startsWith("radio") || kind == "check")
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    if (kind == "radio twice")
        QTest::keyClick(w, Qt::Key_Space); // already checked: clicked, no toggle
    if (kind == "combo")
        static_cast<QComboBox*>(w)->setCurrentIndex(2);
    if (kind == "spin")
        static_cast<QSpinBox*>(w)->setValue(7);
    // Ctrl+A selects the current text, so typing "42" replaces it and each keystroke gives a text
    // entry and a value entry: 4, then 42.
    if (kind == "spin typed") {
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, "42");
    }
    if (kind == "double spin")
        static_cast<QDoubleSpinBox*>(w)->setValue(2.5);
    if (kind == "slider value")
        static_cast<QSlider*>(w)->setValue(30);
    if (kind == "slider dragged") {
        // The drag is done with the slider held down, and the expected list has the drag entry
        // before the value entry for 40.
        auto* s = static_cast<QSlider*>(w);
        s->setSliderDown(true);
        s->setSliderPosition(40);
        s->setSliderDown(false);
    }
    if (kind == "tab")
        static_cast<QTabWidget*>(w)->setCurrentIndex(1);
    if (kind == "list row")
        static_cast<QListWidget*>(w)->setCurrentRow(2);
    if (kind == "list selection only")
        static_cast<QListWidget*>(w)->item(1)->setSelected(true);
    if (kind == "table")
        static_cast<QTableWidget*>(w)->selectRow(1);
    if (kind == "edit typed")
        QTest::keyClicks(w, "ab");
    if (kind == "edit return") {
        static_cast<QLineEdit*>(w)->setText("x");
        // setText fires hooks of its own, so the list is cleared to keep only what Return causes.
        static_cast<RecordingFilter*>(QKxFilter::current())->calls.clear();
        QTest::keyClick(w, Qt::Key_Return);
    }
    if (kind == "edit select all") {
        static_cast<QLineEdit*>(w)->setText("abc");
        // Likewise, only what selectAll causes is kept.
        static_cast<RecordingFilter*>(QKxFilter::current())->calls.clear();
        static_cast<QLineEdit*>(w)->selectAll();
    }
    if (kind.startsWith("action"))
        c.action->trigger();
}

} // namespace

void TestForwarding::forwards_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("QKxPushButton click") << "push" << QStringList{"OnButtonClicked(w,false)"};
    QTest::addRow("QKxPushButton checkable") << "push checkable" << QStringList{"OnButtonClicked(w,true)"};
    QTest::addRow("QKxToolButton click") << "tool" << QStringList{"OnButtonClicked(w,false)"};
    QTest::addRow("QKxRadioButton toggled then clicked")
        << "radio" << QStringList{"OnButtonToggled(w,true)", "OnButtonClicked(w,true)"};
    QTest::addRow("QKxRadioButton click when checked")
        << "radio twice"
        << QStringList{"OnButtonToggled(w,true)", "OnButtonClicked(w,true)", "OnButtonClicked(w,true)"};
    // 2 is the value of Qt::Checked.
    QTest::addRow("QKxCheckBox click") << "check" << QStringList{"OnCheckStateChanged(w,2)"};
    QTest::addRow("QKxComboBox index") << "combo" << QStringList{"OnComboIndexChanged(w,2)"};
    QTest::addRow("QKxSpinBox setValue")
        << "spin" << QStringList{"OnSpinTextChanged(w,7)", "OnIntValueChanged(w,7)"};
    QTest::addRow("QKxSpinBox typed")
        << "spin typed"
        << QStringList{"OnSpinTextChanged(w,4)", "OnIntValueChanged(w,4)", "OnSpinTextChanged(w,42)",
                       "OnIntValueChanged(w,42)"};
    QTest::addRow("QKxDoubleSpinBox setValue")
        << "double spin" << QStringList{"OnSpinTextChanged(w,2.50)", "OnDoubleValueChanged(w,2.5)"};
    QTest::addRow("QKxSlider setValue") << "slider value" << QStringList{"OnIntValueChanged(w,30)"};
    QTest::addRow("QKxSlider dragged")
        << "slider dragged" << QStringList{"OnSliderDragged(w,40)", "OnIntValueChanged(w,40)"};
    QTest::addRow("QKxTabWidget current") << "tab" << QStringList{"OnCurrentIndexChanged(w,1)"};
    QTest::addRow("QKxListWidget row") << "list row" << QStringList{"OnCurrentIndexChanged(w,2)"};
    // Selecting a row without moving the current row records nothing.
    QTest::addRow("QKxListWidget selection only") << "list selection only" << QStringList{};
    QTest::addRow("QKxTableWidget selection") << "table" << QStringList{"OnTableSelectionChanged(w)"};
    QTest::addRow("QKxLineEdit typed")
        << "edit typed"
        << QStringList{"OnEditTextEdited(w,a)", "OnEditTextChanged(w,a)", "OnEditCursorPositionChanged(w,-1,1)",
                       "OnEditTextEdited(w,ab)", "OnEditTextChanged(w,ab)", "OnEditCursorPositionChanged(w,1,2)"};
    QTest::addRow("QKxLineEdit Return") << "edit return" << QStringList{"OnEditFinished(w)"};
    QTest::addRow("QKxLineEdit selection") << "edit select all" << QStringList{"OnEditSelectionChanged(w)"};
    QTest::addRow("QKxAction trigger") << "action" << QStringList{"OnActionTriggered(w,false)"};
    QTest::addRow("QKxAction checkable") << "action checkable" << QStringList{"OnActionTriggered(w,true)"};
}

void TestForwarding::forwards()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);

    RecordingFilter filter;
    Case c;
    prepare(kind, c);
    // Set after the preparation so that only the action under test is recorded: the
    // filter is looked up on every emission, not at construction.
    QKxFilter::setCurrent(&filter);
    act(kind, c);
    QCOMPARE(filter.calls, expected);
}

void TestForwarding::noFilterForwardsNothing()
{
    // This filter is never made current. The empty list shows nothing reaches it without a current
    // filter.
    RecordingFilter filter;
    Case c;
    prepare("push", c);
    // The spy shows the click really happened, so the empty list is not explained by a missed
    // click.
    QSignalSpy clicked(c.window->findChild<QPushButton*>("w"), &QPushButton::clicked);
    act("push", c);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(filter.calls.isEmpty());
}

// The slots are part of the meta-objects that other code connects to by text
// signature: names, order, parameter names and the parameterless OnClicked().
void TestForwarding::slotDeclarations_data()
{
    QTest::addColumn<const QMetaObject*>("meta");
    QTest::addColumn<QStringList>("expectedSlots");
    QTest::addRow("QKxAction") << &QKxAction::staticMetaObject << QStringList{"OnTriggered(bool bChecked)"};
    QTest::addRow("QKxPushButton") << &QKxPushButton::staticMetaObject
                                   << QStringList{"OnClicked(bool checked)", "OnClicked()"};
    QTest::addRow("QKxToolButton") << &QKxToolButton::staticMetaObject
                                   << QStringList{"OnClicked(bool checked)", "OnClicked()"};
    QTest::addRow("QKxRadioButton") << &QKxRadioButton::staticMetaObject
                                    << QStringList{"OnToggled(bool bchecked)", "OnClicked(bool bchecked)", "OnClicked()"};
    QTest::addRow("QKxCheckBox") << &QKxCheckBox::staticMetaObject << QStringList{"OnStateChanged(int nState)"};
    QTest::addRow("QKxComboBox") << &QKxComboBox::staticMetaObject << QStringList{"onSetCurrentIndex(int index)"};
    QTest::addRow("QKxSpinBox") << &QKxSpinBox::staticMetaObject
                                << QStringList{"OnValueChanged(int i)", "OnValueChanged(QString text)"};
    QTest::addRow("QKxDoubleSpinBox") << &QKxDoubleSpinBox::staticMetaObject
                                      << QStringList{"OnValueChanged(double v)", "OnValueChanged(QString text)"};
    QTest::addRow("QKxSlider") << &QKxSlider::staticMetaObject
                               << QStringList{"OnValueChanged(int value)", "OnSliderMoved(int value)"};
    QTest::addRow("QKxTabWidget") << &QKxTabWidget::staticMetaObject << QStringList{"OnCurrentChanged(int index)"};
    QTest::addRow("QKxListWidget") << &QKxListWidget::staticMetaObject
                                   << QStringList{"onCurrentRowChanged(int index)", "onItemSelectionChanged()"};
    QTest::addRow("QKxTableWidget") << &QKxTableWidget::staticMetaObject << QStringList{"onItemSelectionChanged()"};
    QTest::addRow("QKxLineEdit") << &QKxLineEdit::staticMetaObject
                                 << QStringList{"OnCursorPositionChanged(int nOld,int nNew)", "OnEditingFinished()",
                                                "OnReturnPressed()", "OnSelectionChanged()",
                                                "OnTextChanged(QString text)", "OnTextEdited(QString text)"};
}

void TestForwarding::slotDeclarations()
{
    QFETCH(const QMetaObject*, meta);
    QFETCH(QStringList, expectedSlots);

    QStringList actual;
    // Only methods the class declares itself are walked, starting from methodOffset. Each one must
    // be a slot, and a failure prints its signature.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        QVERIFY2(m.methodType() == QMetaMethod::Slot, m.methodSignature().constData());
        QStringList params;
        for (int p = 0; p < m.parameterCount(); ++p)
            params.append(QString::fromLatin1(m.parameterTypes().at(p) + ' ' + m.parameterNames().at(p)));
        actual.append(QString::fromLatin1(m.name()) + '(' + params.join(',') + ')');
    }
    QCOMPARE(actual, expectedSlots);
}

QTEST_MAIN(TestForwarding)
#include "tst_forwarding.moc"
