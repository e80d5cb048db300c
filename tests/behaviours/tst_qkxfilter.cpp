// SPDX-License-Identifier: MIT
// The filter's hook layout and its event dispatch.
#include "behaviours/qkxfilter.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxapplication.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <cstdint>
#include <cstring>

namespace {

// One recorded hook call: the hook's name and the object the event was for.
struct Call
{
    QString hook;
    // Used only for identity checks; for stack widgets it can dangle once they are destroyed, so
    // it is never dereferenced.
    QObject* watched;
};

// Records every event hook it is given and answers what the test asks of it.
class RecordingFilter : public QKxFilter
{
public:
    // Every hook call in arrival order; init clears it before each slot, so a slot sees only its
    // own calls.
    QList<Call> calls;
    // The return value per hook name; a hook with no entry returns false.
    QHash<QString, bool> answers;

    // Keeps the order of calls, which mainWidgetPolishComesFirst relies on to check that
    // OnMainWidgetPolish precedes OnPolish.
    QStringList hooksFor(QObject* watched) const
    {
        QStringList hooks;
        for (const Call& call : calls) {
            if (call.watched == watched)
                hooks.append(call.hook);
        }
        return hooks;
    }

    bool OnPaint(QWidget* w, QEvent*) override { return record("OnPaint", w); }
    bool OnPolish(QWidget* w, QEvent*) override { return record("OnPolish", w); }
    bool OnMainWidgetPolish(QObject* w) override { return record("OnMainWidgetPolish", w); }
    bool OnMouseDoubleClick(QObject* w, QEvent*) override { return record("OnMouseDoubleClick", w); }
    bool OnMousePress(QObject* w, QEvent*) override { return record("OnMousePress", w); }
    bool OnMouseRelease(QObject* w, QEvent*) override { return record("OnMouseRelease", w); }
    bool OnMouseMove(QObject* w, QEvent*) override { return record("OnMouseMove", w); }
    bool OnNonClientMouseMove(QObject* w, QEvent*) override { return record("OnNonClientMouseMove", w); }
    bool OnNonClientMousePress(QObject* w, QEvent*) override { return record("OnNonClientMousePress", w); }
    bool OnKeyPress(QObject* w, QEvent*) override { return record("OnKeyPress", w); }
    bool OnKeyRelease(QObject* w, QEvent*) override { return record("OnKeyRelease", w); }
    bool OnResize(QWidget* w, QEvent*) override { return record("OnResize", w); }
    bool OnClose(QWidget* w, QEvent*) override { return record("OnClose", w); }
    bool OnDeferredDelete(QObject* w, QEvent*) override { return record("OnDeferredDelete", w); }
    bool OnShow(QWidget* w, QEvent*) override { return record("OnShow", w); }
    bool OnHide(QWidget* w, QEvent*) override { return record("OnHide", w); }

private:
    // Shared by all sixteen overrides: it appends the call, then answers from the answers table.
    bool record(const char* hook, QObject* watched)
    {
        const QString name = QString::fromLatin1(hook);
        calls.append({name, watched});
        return answers.value(name, false);
    }
};

// Counts how often its own closeEvent runs, so a test can prove that the filter kept the close
// event away from the dialog.
class CountingDialog : public QDialog
{
public:
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeEvents;
        QDialog::closeEvent(event);
    }
};

// Records how many times it is painted and on which thread, for the worker-thread update test.
class PaintCounter : public QWidget
{
public:
    // Atomic so that reading and resetting it from the test body stays well defined even if a
    // paint ran on another thread.
    QAtomicInt paints;
    QThread* paintThread = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintThread = QThread::currentThread();
        paints.fetchAndAddOrdered(1);
    }
};

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset
// of its entry in the virtual table.
template <typename Member>
long vtableSlot(Member member)
{
    // An Itanium pointer to member function is two words, a pointer or slot value followed by a
    // this adjustment; only the first word is read.
    static_assert(sizeof(Member) == 2 * sizeof(void*), "Itanium pointer to member function expected");
    std::uintptr_t ptr = 0;
    std::memcpy(&ptr, &member, sizeof ptr);
    // The low bit is clear for a non-virtual member, whose first word is a function address.
    if ((ptr & 1u) == 0)
        return -1; // not virtual
    // For example, on a 64-bit build, a virtual at byte offset 40 gives 41, and (41 - 1) / 8 = 5.
    return long((ptr - 1) / sizeof(void*));
}

// Reaches QObject's last (protected) virtual function.
struct LastQObjectVirtual : QKxFilter
{
    // Naming the protected member through this derived class is what makes taking its address
    // legal here.
    static long slot() { return vtableSlot(&LastQObjectVirtual::disconnectNotify); }
};

} // namespace

class TestQKxFilter : public QObject
{
    Q_OBJECT
public:
    TestQKxFilter(RecordingFilter* filter, QKxApplication* app)
        : m_filter(filter)
        , m_app(app)
    {
    }

private slots:
    // Slots run in declaration order, so this one runs before any other slot asks the container
    // for a form.
    void mainWidgetPolishComesFirst();
    void hooksKeepTheirVtableSlots();
    void dispatchByEventType_data();
    void dispatchByEventType();
    void closeNeverReachesTheWidget_data();
    void closeNeverReachesTheWidget();
    void keyPressConsumedOnlyWhenHookSaysSo_data();
    void keyPressConsumedOnlyWhenHookSaysSo();
    void showGoesOnWhateverTheHookSays();
    void updateWidgetFromWorkerThreadRepaintsOnGuiThread();

    // Deletes the container's forms while the application still exists.
    void cleanupTestCase() { qDeleteAll(m_app->Container()->AllWidgets()); }

    // The filter outlives every slot, so its record and answers are reset before each one.
    void init()
    {
        m_filter->calls.clear();
        m_filter->answers.clear();
    }

private:
    RecordingFilter* m_filter;
    QKxApplication* m_app;
};

// Runs first: the first widget the container ever creates is the main widget.
void TestQKxFilter::mainWidgetPolishComesFirst()
{
    // Asking for main first makes it the first widget the container creates, which MainWidget must
    // then report.
    QWidget* mainForm = m_app->GetWidget(QStringLiteral("main"));
    QWidget* otherForm = m_app->GetWidget(QStringLiteral("other"));
    QVERIFY(mainForm && otherForm);
    QCOMPARE(m_app->MainWidget(), mainForm);

    // Polish requests are posted events, so the checks poll until the hook has been recorded.
    QTRY_VERIFY(m_filter->hooksFor(mainForm).contains(QStringLiteral("OnPolish")));
    QTRY_VERIFY(m_filter->hooksFor(otherForm).contains(QStringLiteral("OnPolish")));
    // Keeps only the two polish hooks, dropping other hooks that land on the same form, such as
    // show or resize.
    const QStringList mainHooks = m_filter->hooksFor(mainForm).filter(QRegularExpression("Polish$"));
    QCOMPARE(mainHooks.mid(0, 2), QStringList({"OnMainWidgetPolish", "OnPolish"}));
    QVERIFY(!m_filter->hooksFor(otherForm).contains(QStringLiteral("OnMainWidgetPolish")));
    // Children of the main widget are polished as ordinary widgets.
    QWidget* label = mainForm->findChild<QWidget*>(QStringLiteral("main_label"));
    QVERIFY(label);
    QTRY_VERIFY(m_filter->hooksFor(label).contains(QStringLiteral("OnPolish")));
    QVERIFY(!m_filter->hooksFor(label).contains(QStringLiteral("OnMainWidgetPolish")));
}

// The main module's filter mirrors these slots and is called by position: a hook that
// moves, or a virtual function slipped in between, breaks every module built before.
void TestQKxFilter::hooksKeepTheirVtableSlots()
{
// Turns each hook name into a pair of its name and its vtable slot, so that a failure message can
// name the hook that moved.
#define HOOK(name) qMakePair(QByteArrayLiteral(#name), vtableSlot(&QKxFilter::name))
    const QList<QPair<QByteArray, long>> hooks = {
        HOOK(OnCreateWidget), HOOK(OnActionTriggered), HOOK(OnPaint), HOOK(OnButtonClicked),
        HOOK(OnButtonToggled), HOOK(OnPolish), HOOK(OnComboIndexChanged), HOOK(OnMainWidgetPolish),
        HOOK(OnReserved1), HOOK(OnReserved2), HOOK(OnSpinTextChanged), HOOK(OnDoubleValueChanged),
        HOOK(OnIntValueChanged), HOOK(OnCheckStateChanged), HOOK(OnCurrentIndexChanged),
        HOOK(OnMouseDoubleClick), HOOK(OnMousePress), HOOK(OnMouseRelease), HOOK(OnMouseMove),
        HOOK(OnNonClientMouseMove), HOOK(OnNonClientMousePress), HOOK(OnKeyPress), HOOK(OnKeyRelease),
        HOOK(OnResize), HOOK(OnClose), HOOK(OnDeferredDelete), HOOK(OnReserved3),
        HOOK(OnEditCursorPositionChanged), HOOK(OnEditFinished), HOOK(OnEditSelectionChanged),
        HOOK(OnEditTextChanged), HOOK(OnEditTextEdited), HOOK(OnShow), HOOK(OnHide), HOOK(OnReserved4),
        HOOK(OnSliderDragged), HOOK(OnTableSelectionChanged),
    };
#undef HOOK
    // The list must cover every hook; adding a hook without adding it here makes this count fail
    // first.
    QCOMPARE(hooks.size(), 37);
    // The hooks must follow QObject's virtuals directly, so the first one takes the slot after
    // disconnectNotify.
    const long first = LastQObjectVirtual::slot() + 1;
    QVERIFY(first > 0);
    // Each hook must sit exactly i slots after the first, which catches both reordering and any
    // virtual inserted between two hooks.
    for (int i = 0; i < hooks.size(); ++i) {
        const QByteArray message = hooks.at(i).first + " at position " + QByteArray::number(i + 1);
        QVERIFY2(hooks.at(i).second == first + i, message.constData());
    }
    // The filter's own overrides of QObject add no slot.
    QCOMPARE(vtableSlot(&QKxFilter::eventFilter), vtableSlot(&QObject::eventFilter));
}

// Columns: the event type, whether it targets a widget, the hook's answer, the hook expected to be
// called (empty for none), the filter's return value, and the event's accepted flag afterwards.
void TestQKxFilter::dispatchByEventType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("onWidget");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("hook");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("paint, widget") << int(QEvent::Paint) << true << true << "OnPaint" << true << true;
    QTest::addRow("paint, non-widget") << int(QEvent::Paint) << false << true << "" << false << true;
    QTest::addRow("polish, widget") << int(QEvent::PolishRequest) << true << true << "OnPolish" << true << true;
    QTest::addRow("polish, non-widget") << int(QEvent::PolishRequest) << false << true << "" << false << true;
    QTest::addRow("double click") << int(QEvent::MouseButtonDblClick) << false << true << "OnMouseDoubleClick"
                                  << true << true;
    QTest::addRow("press") << int(QEvent::MouseButtonPress) << false << true << "OnMousePress" << true << true;
    QTest::addRow("release") << int(QEvent::MouseButtonRelease) << true << true << "OnMouseRelease" << true
                             << true;
    QTest::addRow("move") << int(QEvent::MouseMove) << true << false << "OnMouseMove" << false << true;
    QTest::addRow("non-client move") << int(QEvent::NonClientAreaMouseMove) << true << true
                                     << "OnNonClientMouseMove" << true << true;
    QTest::addRow("non-client press") << int(QEvent::NonClientAreaMouseButtonPress) << true << true
                                      << "OnNonClientMousePress" << true << true;
    QTest::addRow("key press") << int(QEvent::KeyPress) << true << true << "OnKeyPress" << true << true;
    QTest::addRow("key release") << int(QEvent::KeyRelease) << false << true << "OnKeyRelease" << true << true;
    QTest::addRow("resize, widget") << int(QEvent::Resize) << true << true << "OnResize" << true << true;
    QTest::addRow("resize, non-widget") << int(QEvent::Resize) << false << true << "" << false << true;
    // Close on a widget is always consumed; the hook's answer only decides whether the event is
    // ignored, a true answer refusing the close.
    QTest::addRow("close, hook lets it close") << int(QEvent::Close) << true << false << "OnClose" << true << true;
    QTest::addRow("close, hook refuses") << int(QEvent::Close) << true << true << "OnClose" << true << false;
    QTest::addRow("close, non-widget") << int(QEvent::Close) << false << true << "" << false << true;
    QTest::addRow("deferred delete") << int(QEvent::DeferredDelete) << false << true << "OnDeferredDelete" << true
                                     << true;
    // Show and hide return false whatever the hook answers, so the widget still gets the event.
    QTest::addRow("show, hook says true") << int(QEvent::Show) << true << true << "OnShow" << false << true;
    QTest::addRow("show, non-widget") << int(QEvent::Show) << false << true << "" << false << true;
    QTest::addRow("hide, hook says true") << int(QEvent::Hide) << true << true << "OnHide" << false << true;
    // Wheel, timer, enter and plain polish fall outside the dispatch, so no hook runs and the
    // event passes on.
    QTest::addRow("wheel is left to subclasses") << int(QEvent::Wheel) << true << true << "" << false << true;
    QTest::addRow("timer") << int(QEvent::Timer) << false << true << "" << false << true;
    QTest::addRow("enter") << int(QEvent::Enter) << true << true << "" << false << true;
    QTest::addRow("polish (not the request)") << int(QEvent::Polish) << true << true << "" << false << true;
}

void TestQKxFilter::dispatchByEventType()
{
    QFETCH(int, type);
    QFETCH(bool, onWidget);
    QFETCH(bool, answer);
    QFETCH(QString, hook);
    QFETCH(bool, result);
    QFETCH(bool, accepted);

    QWidget widget;
    QObject object;
    // Widget-only hooks (paint, polish, resize, close, show, hide) are checked with a plain
    // QObject to prove they are skipped.
    QObject* watched = onWidget ? static_cast<QObject*>(&widget) : &object;
    // With no hook expected, all six widget hooks are armed with the row's answer, so any stray
    // call would show up in the record.
    if (!hook.isEmpty())
        m_filter->answers.insert(hook, answer);
    else
        for (const char* name : {"OnPaint", "OnPolish", "OnResize", "OnClose", "OnShow", "OnHide"})
            m_filter->answers.insert(QString::fromLatin1(name), answer);

    // A bare QEvent starts out accepted, which is the accepted value that every row except a
    // refused close expects.
    QEvent event(static_cast<QEvent::Type>(type));
    QCOMPARE(m_filter->eventFilter(watched, &event), result);
    QCOMPARE(m_filter->hooksFor(watched), hook.isEmpty() ? QStringList() : QStringList(hook));
    QCOMPARE(m_filter->calls.size(), hook.isEmpty() ? 0 : 1);
    // Only a refused close clears the flag.
    QCOMPARE(event.isAccepted(), accepted);
}

void TestQKxFilter::closeNeverReachesTheWidget_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addRow("hook lets it close") << false;
    QTest::addRow("hook refuses") << true;
}

// The dialog's own closeEvent must never run, whichever way the hook answers.
void TestQKxFilter::closeNeverReachesTheWidget()
{
    QFETCH(bool, refuse);
    m_filter->answers.insert(QStringLiteral("OnClose"), refuse);

    CountingDialog dialog;
    dialog.installEventFilter(m_filter);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // QWidget::close reports whether the widget closed, which follows the accepted flag set by the
    // filter.
    QCOMPARE(dialog.close(), !refuse);
    QCOMPARE(dialog.isVisible(), refuse);
    // Zero in both rows, because the filter consumes the close before the dialog sees it.
    QCOMPARE(dialog.closeEvents, 0);
    QCOMPARE(m_filter->hooksFor(&dialog).count(QStringLiteral("OnClose")), 1);
}

void TestQKxFilter::keyPressConsumedOnlyWhenHookSaysSo_data()
{
    QTest::addColumn<bool>("consume");
    QTest::addColumn<QString>("text");
    QTest::addRow("consumed") << true << "";
    QTest::addRow("passed on") << false << "a";
}

// A true OnKeyPress answer swallows the key, leaving the edit empty; false lets the edit insert an
// "a".
void TestQKxFilter::keyPressConsumedOnlyWhenHookSaysSo()
{
    QFETCH(bool, consume);
    QFETCH(QString, text);
    m_filter->answers.insert(QStringLiteral("OnKeyPress"), consume);

    QLineEdit edit;
    edit.installEventFilter(m_filter);
    QTest::keyClick(&edit, Qt::Key_A);
    // Empty when consumed, "a" when passed on.
    QCOMPARE(edit.text(), text);
    QVERIFY(m_filter->hooksFor(&edit).contains(QStringLiteral("OnKeyPress")));
}

// OnShow answers true, yet the widget must still be shown, because the filter never consumes Show.
void TestQKxFilter::showGoesOnWhateverTheHookSays()
{
    m_filter->answers.insert(QStringLiteral("OnShow"), true);
    QWidget widget;
    widget.installEventFilter(m_filter);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QVERIFY(widget.isVisible());
    QVERIFY(m_filter->hooksFor(&widget).contains(QStringLiteral("OnShow")));
}

void TestQKxFilter::updateWidgetFromWorkerThreadRepaintsOnGuiThread()
{
    PaintCounter widget;
    widget.resize(50, 50);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The first paints come after exposure; the 50 ms wait lets any still pending paint finish
    // before the counter is reset.
    QTRY_VERIFY(widget.paints.loadAcquire() > 0);
    QTest::qWait(50);
    widget.paints.storeRelease(0);
    widget.paintThread = nullptr;

    // Both emissions come from a thread other than the GUI thread, the first with a null widget,
    // which must neither crash nor paint.
    QThread* worker = QThread::create([this, &widget] {
        emit m_filter->sgUpdateWidget(nullptr);
        emit m_filter->sgUpdateWidget(&widget);
    });
    worker->start();
    // The GUI thread blocks here, up to 10 seconds, without running its event loop.
    QVERIFY(worker->wait(10000));
    delete worker;
    // Queued: nothing was painted while the GUI thread was waiting.
    QCOMPARE(widget.paints.loadAcquire(), 0);
    QTRY_VERIFY(widget.paints.loadAcquire() > 0);
    // The repaint requested from the worker must run on the GUI thread.
    QCOMPARE(widget.paintThread, QThread::currentThread());
}

int main(int argc, char** argv)
{
    // Set before QKxApplication creates the GUI application, which picks its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    RecordingFilter filter;
    // The recording filter is passed as the application's filter, so the hooks that the
    // application triggers land in its record.
    QKxApplication app(&filter, argc, argv);
    TestQKxFilter test(&filter, &app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qkxfilter.moc"
