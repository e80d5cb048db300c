// SPDX-License-Identifier: MIT
// Records every position the shell calls, with its arguments, and answers each hook
// with what the test asked for through CallMainFilter. It also calls the shell back
// on request, so that both tables are exercised across the library boundary.
#include <imaincallback.h>
#include <imainfilter.h>

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QDateTime>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdio>

namespace {

// Log of every call the shell makes into the module, one string per call: the position number,
// then the arguments joined by spaces. It is file-scope, so every Probe shares it. The "calls"
// command reads it out and "reset" clears it.
QStringList g_calls;
// What each position's hook returns, keyed by position number and filled by the "answer" command.
// A position with no entry answers false, because hit reads it with a false default.
QMap<int, bool> g_answers;
// Number of live Probe and ProbeLabel objects. Each deferred lambda that actually runs adds one.
// The "live" command reports it, so a test can check that a destructor gave back what a start
// created: the count is read before and after, and the two must match.
int g_live = 0;

// Gives "null" for a null pointer, so the recorded line keeps a field in that place. An object
// without a name yields an empty field.
QString nameOf(const QObject* object)
{
    return object ? object->objectName() : QStringLiteral("null");
}

// Records the event type as its integer value, so a test compares lines such as "5 kx_edit 12". A
// null event gives "null".
QString typeOf(const QEvent* event)
{
    return event ? QString::number(static_cast<int>(event->type())) : QStringLiteral("null");
}

// A widget class of the module's own: its code, virtual table and destructor live in
// this library.
class ProbeLabel final : public QLabel
{
public:
    // Counts itself in g_live. Being parented, it is deleted with its parent by Qt's object tree,
    // and its own destructor then runs from this library.
    explicit ProbeLabel(QWidget* parent)
        : QLabel(parent)
    {
        ++g_live;
    }
    // Brings g_live back down, so a label destroyed with its form leaves the count as it was
    // before the label was made.
    ~ProbeLabel() override { --g_live; }

protected:
    // Marks the label with a dynamic property once it has painted, then paints as a plain QLabel
    // would.
    void paintEvent(QPaintEvent* event) override
    {
        setProperty("kx_probe_painted", true);
        QLabel::paintEvent(event);
    }
};

// Answers every module position. Each hook records its position and arguments in g_calls, then
// returns the answer the test stored for that position.
class Probe final : public IMainFilter
{
public:
    // Keeps the shell's callback table for the commands of OnMainFilterCall and for
    // recordSignature. The pointer is only used here, never deleted.
    explicit Probe(IMainCallback* callback)
        : m_callback(callback)
    {
        ++g_live;
    }
    // Runs from Main_Delete, which is the only place a Probe is deleted.
    ~Probe() { --g_live; }

    // Position 1 has no arguments, so after a start the test expects the log to be exactly "1".
    bool Init() override
    {
        record(1, {});
        // Ends the event loop of a real run after a while; no code of this library
        // runs for that.
        const int quitMs = qEnvironmentVariableIntValue("KX_PROBE_QUIT_MS");
        // Only a positive value arms the timer. qEnvironmentVariableIntValue gives 0 when the
        // variable is unset or not a number, so a test run never quits by itself.
        if (quitMs > 0)
            QTimer::singleShot(quitMs, qApp, SLOT(quit()));
        // Init fails only when KX_PROBE_INIT is exactly "false". Unset or any other value lets the
        // start go on.
        return qgetenv("KX_PROBE_INIT") != "false";
    }

    QWidget* OnCreateWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        // Records the class name, the parent's object name ("null" for a top-level element) and
        // the element's own name. loadOrder filters on these "3 ..." lines to check the order of
        // offers.
        record(3, { className, nameOf(parent), name });
        // Supplies a widget of its own class for the named element, and leaves timers
        // of its own pending on it and on nothing, all still pending at exit.
        if (!name.isEmpty() && name == qEnvironmentVariable("KX_PROBE_OWN_WIDGET")) {
            auto* label = new ProbeLabel(parent);
            label->setObjectName(name);
            std::fputs("kxprobe: own widget made\n", stderr);
            // The label is the timer's context object, so the pending call goes with the label if
            // the label is destroyed first. After an hour it would change the text.
            QTimer::singleShot(3600 * 1000, label, [label] { label->setText(QStringLiteral("late")); });
            // This timer has no context object. If it ever fired, g_live would rise by one and no
            // longer balance.
            QTimer::singleShot(3600 * 1000, [] { ++g_live; });
            return label;
        }
        // The probe supplies no widget of its own for any other element.
        return nullptr;
    }
    // Each one-line hook records its position and arguments, then returns the stored answer. Bools
    // are written as "true"/"false" and numbers through QString::number, so 4.5 stays "4.5".
    bool OnActionTriggered(QObject* s, bool c) override { return hit(4, { nameOf(s), flag(c) }); }
    bool OnPaint(QWidget* w, QEvent* e) override { return hit(5, { nameOf(w), typeOf(e) }); }
    bool OnButtonClicked(QObject* s, bool c) override
    {
        // The signature line is logged before position 6's own line, so signedClick can look for
        // both. An unsigned click adds nothing here.
        recordSignature();
        return hit(6, { nameOf(s), flag(c) });
    }
    bool OnButtonToggled(QObject* s, bool c) override { return hit(7, { nameOf(s), flag(c) }); }
    bool OnPolish(QWidget* w, QEvent* e) override { return hit(8, { nameOf(w), typeOf(e) }); }
    bool OnComboIndexChanged(QObject* s, int i) override { return hit(9, { nameOf(s), QString::number(i) }); }
    bool OnMainWidgetPolish(QObject* w) override { return hit(10, { nameOf(w) }); }
    bool OnReserved1() override { return hit(11, {}); }
    bool OnReserved2() override { return hit(12, {}); }
    bool OnSpinTextChanged(QObject* s, const QString& t) override { return hit(13, { nameOf(s), t }); }
    bool OnDoubleValueChanged(QObject* s, double v) override { return hit(14, { nameOf(s), QString::number(v) }); }
    bool OnIntValueChanged(QObject* s, int v) override { return hit(15, { nameOf(s), QString::number(v) }); }
    bool OnCheckStateChanged(QObject* s, int v) override { return hit(16, { nameOf(s), QString::number(v) }); }
    bool OnCurrentIndexChanged(QObject* s, int i) override { return hit(17, { nameOf(s), QString::number(i) }); }
    bool OnMouseDoubleClick(QObject* w, QEvent* e) override { return hit(18, { nameOf(w), typeOf(e) }); }
    bool OnMousePress(QObject* w, QEvent* e) override { return hit(19, { nameOf(w), typeOf(e) }); }
    bool OnMouseRelease(QObject* w, QEvent* e) override { return hit(20, { nameOf(w), typeOf(e) }); }
    bool OnMouseMove(QObject* w, QEvent* e) override { return hit(21, { nameOf(w), typeOf(e) }); }
    bool OnNonClientMouseMove(QObject* w, QEvent* e) override { return hit(22, { nameOf(w), typeOf(e) }); }
    bool OnNonClientMousePress(QObject* w, QEvent* e) override { return hit(23, { nameOf(w), typeOf(e) }); }
    bool OnKeyPress(QObject* w, QEvent* e) override { return hit(24, { nameOf(w), typeOf(e) }); }
    bool OnKeyRelease(QObject* w, QEvent* e) override { return hit(25, { nameOf(w), typeOf(e) }); }
    bool OnResize(QWidget* w, QEvent* e) override { return hit(26, { nameOf(w), typeOf(e) }); }
    bool OnClose(QWidget* w, QEvent* e) override { return hit(27, { nameOf(w), typeOf(e) }); }
    bool OnDeferredDelete(QObject* w, QEvent* e) override { return hit(28, { nameOf(w), typeOf(e) }); }
    bool OnReserved3() override { return hit(29, {}); }
    bool OnEditCursorPositionChanged(QObject* s, int o, int n) override
    {
        return hit(30, { nameOf(s), QString::number(o), QString::number(n) });
    }
    bool OnEditFinished(QObject* s) override { return hit(31, { nameOf(s) }); }
    bool OnEditSelectionChanged(QObject* s) override { return hit(32, { nameOf(s) }); }
    bool OnEditTextChanged(QObject* s, const QString& t) override { return hit(33, { nameOf(s), t }); }
    bool OnEditTextEdited(QObject* s, const QString& t) override { return hit(34, { nameOf(s), t }); }
    bool OnShow(QWidget* w, QEvent* e) override { return hit(35, { nameOf(w), typeOf(e) }); }
    bool OnHide(QWidget* w, QEvent* e) override { return hit(36, { nameOf(w), typeOf(e) }); }
    bool OnWheel(QWidget* w, QEvent* e) override { return hit(37, { nameOf(w), typeOf(e) }); }
    bool OnTableSelectionChanged(QObject* s) override { return hit(38, { nameOf(s) }); }
    void OnIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg) override
    {
        // Logs the message's "cmd" field as an integer; a missing field reads as 0 through
        // QJsonValue::toInt. A null message is logged as "null".
        record(39, { pmsg ? QString::number(pmsg->json.value(QStringLiteral("cmd")).toInt()) : QStringLiteral("null") });
    }

    // The test's command channel into the module. args goes in and comes back out: most commands
    // replace it with their results, and a name not listed here is logged at position 40 and gets
    // "seen" appended.
    void OnMainFilterCall(const QString& name, QVariantList& args) override
    {
        if (name == QLatin1String("answer")) {
            // args[0] is the position and args[1] the answer. Missing entries read as 0 and false
            // through QList::value, so a bare "answer" sets position 0 to false.
            g_answers[args.value(0).toInt()] = args.value(1).toBool();
        } else if (name == QLatin1String("calls")) {
            // Replaces args with one element holding the whole log. TestModuleContract::calls
            // reads it back as a string list.
            args = { g_calls };
        } else if (name == QLatin1String("reset")) {
            // Clears the answers too, so after init() every hook answers false until a test sets
            // it.
            g_calls.clear();
            g_answers.clear();
        } else if (name == QLatin1String("live")) {
            args = { g_live };
        } else if (name == QLatin1String("log")) {
            m_callback->LogString(args.value(0).toString());
        } else if (name == QLatin1String("thumb")) {
            // The name's bytes come from a temporary QByteArray that lives until the end of this
            // statement, so the pointer is valid only during the call. The icon is a null QIcon.
            m_callback->AppendThumbnail(args.value(0).toByteArray().constData(), QIcon(), args.value(1).toString());
        } else if (name == QLatin1String("combo")) {
            // QVariantMap and QMap are both ordered by key, so the items reach SetComboBoxItems in
            // key order. comboItems relies on "a" coming before "b".
            QMap<QString, QString> items;
            const QVariantMap map = args.value(1).toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                items.insert(it.key(), it.value().toString());
            m_callback->SetComboBoxItems(args.value(0).toString(), items);
        } else if (name == QLatin1String("config")) {
            args = { m_callback->GetUserConfig().toVariantMap() };
        } else if (name == QLatin1String("user")) {
            // Preset so the test can tell whether GetCurrentUser wrote either string.
            QString user = QStringLiteral("untouched");
            QString level = QStringLiteral("untouched");
            const bool ok = m_callback->GetCurrentUser(user, level);
            args = { ok, user, level };
        } else if (name == QLatin1String("dllpaths")) {
            args = { m_callback->GetDllPaths() };
        } else if (name == QLatin1String("count")) {
            // FindWidgets is asked with the name once and FindObjects with it twice. The callbacks
            // test expects 2 and 4 for the two thumbnail lists.
            args = { m_callback->FindWidgets(args.value(0).toString(), nullptr).size(),
                     m_callback->FindObjects(QStringList{ args.value(0).toString(), args.value(0).toString() }, nullptr).size() };
        } else if (name == QLatin1String("instance")) {
            QMap<QString, QString> values;
            const QVariantMap map = args.value(2).toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                values.insert(it.key(), it.value().toString());
            QWidget* form = m_callback->OpenFormInstance(args.value(0).toString(), args.value(1).toString(), values);
            // Cast to QObject* so the QVariant can carry it; the test reads it back with
            // value<QObject*>() and casts it to QWidget. A refused open comes back as null.
            args = { QVariant::fromValue(static_cast<QObject*>(form)) };
        } else if (name == QLatin1String("language")) {
            // Read before the switch, so the reply holds the language before the call and then
            // SetLanguage's result.
            const QString before = m_callback->CurrentLanguage();
            args = { before, m_callback->SetLanguage(args.value(0).toString()) };
        } else if (name == QLatin1String("reserved")) {
            args = { m_callback->Reserved1(), m_callback->Reserved2() };
        } else {
            // For example, "custom" with two arguments logs "40 custom 2", and the caller's list
            // grows to three elements ending in "seen".
            record(40, { name, QString::number(args.size()) });
            args.append(QStringLiteral("seen"));
        }
    }

    // Position 41 carries the new language code as it was passed.
    void OnLanguageChanged(const QString& language) override { record(41, { language }); }

private:
    // What a signed click's signature says while its hook runs (SDK 1.3), as
    // "signed IDS LEVELS REASONS MEANING" with the items of a list joined by '|'.
    void recordSignature()
    {
        QStringList ids;
        QList<int> levels;
        QStringList reasons;
        QString meaning;
        QDateTime time;
        // GetSignature returns false outside a signed click's hook. Then nothing is logged, which
        // is how signedClick tells that no signed hook ran.
        if (!m_callback->GetSignature(ids, levels, reasons, meaning, time))
            return;
        QStringList levelTexts;
        for (int level : levels)
            levelTexts.append(QString::number(level));
        // The time counts only when it is valid, in UTC, and within 60 seconds of now. Any other
        // time adds " (no time)", so the line no longer equals the test's expectation.
        const bool recent = time.isValid() && time.timeSpec() == Qt::UTC
            && qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 60;
        // One signer with level 3, the reason "Quality checks passed" and the meaning "Release
        // batch 7" gives "signed op 3 Quality checks passed Release batch 7". Two signers join
        // each list with '|'.
        g_calls.append(QStringLiteral("signed ") + ids.join(QLatin1Char('|')) + QLatin1Char(' ')
                       + levelTexts.join(QLatin1Char('|')) + QLatin1Char(' ') + reasons.join(QLatin1Char('|'))
                       + QLatin1Char(' ') + meaning + (recent ? QString() : QStringLiteral(" (no time)")));
    }

    static QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // With no arguments only the number is written, with no trailing space: position 11 logs "11".
    static void record(int position, const QStringList& args)
    {
        g_calls.append(args.isEmpty() ? QString::number(position)
                                      : QString::number(position) + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    }

    // The answer defaults to false, so a hook the test never set declines.
    static bool hit(int position, const QStringList& args)
    {
        record(position, args);
        return g_answers.value(position, false);
    }

    IMainCallback* m_callback;
};

} // namespace

// KX_PROBE_CREATE=null makes the create export return null, the "create returns null" row of
// failedStart.
KX_MAIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    if (qgetenv("KX_PROBE_CREATE") == "null")
        return nullptr;
    return new Probe(callback);
}

KX_MAIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    // Main_Create made every filter this shell passes back, so the cast back to Probe reaches its
    // destructor and takes it out of g_live.
    delete static_cast<Probe*>(filter);
    // A call queued on the way out, as a worker finishing late would: the event loop
    // has ended, so it is never delivered and goes with the application.
    if (!qEnvironmentVariableIsEmpty("KX_PROBE_OWN_WIDGET"))
        QMetaObject::invokeMethod(qApp, [] { ++g_live; }, Qt::QueuedConnection);
}
