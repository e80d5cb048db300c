// SPDX-License-Identifier: MIT
// The live-values baseline: what applying a controller's values costs with nothing but
// Qt. Loads the form given on the command line with a plain QUiLoader, shows it,
// connects a QLocalSocket to the controller named on the command line, cuts the stream
// into frames ('M' 'X' 9999 length, big-endian, then a JSON body), parses each body with
// QJsonDocument and calls setText / setValue on the widgets, looked up once by name.
// Answers {"cmd": 2, "done": true} like the benchmark's main module does.
//   kxbench_live_bare <form.ui> <controller name>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProgressBar>
#include <QSpinBox>
#include <QUiLoader>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CLOCK_MONOTONIC in nanoseconds. apply subtracts the sender's "t" from it, so both processes must
// read the same clock.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentileMs(std::vector<qint64>& samples, double fraction)
{
    if (samples.empty())
        return -1;
    const size_t index = std::min(samples.size() - 1, size_t(fraction * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(index), samples.end());
    return double(samples[index]) / 1e6;
}

// An 8-byte header of 'M', 'X', the 16-bit 9999 and the 32-bit body length, all big-endian,
// followed by the compact JSON body. This is the same layout that read takes apart.
QByteArray frame(const QJsonObject& json)
{
    const QByteArray body = QJsonDocument(json).toJson(QJsonDocument::Compact);
    QByteArray out(8, '\0');
    out[0] = 'M';
    out[1] = 'X';
    qToBigEndian<qint16>(9999, out.data() + 2);
    qToBigEndian<qint32>(body.size(), out.data() + 4);
    return out + body;
}

class Receiver : public QObject
{
public:
    Receiver(QWidget* form, const QString& server)
        : m_form(form)
    {
        // Reserved ahead so that pushing latencies during a run does not reallocate inside the
        // measured path.
        m_latencies.reserve(200000);
        connect(&m_socket, &QLocalSocket::readyRead, this, &Receiver::read);
        // When the controller closes the connection, the event loop ends and main returns.
        connect(&m_socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit);
        m_socket.connectToServer(server);
    }

private:
    // Appends what arrived and consumes every complete frame. A header whose body has not fully
    // arrived stops the loop: with 20 buffered bytes and a length of 30, nothing is taken. Only
    // the consumed prefix is then removed, so the rest waits for the next readyRead. The length is
    // read from bytes 4 to 7; the first four bytes are not checked.
    void read()
    {
        m_buffer += m_socket.readAll();
        int offset = 0;
        while (m_buffer.size() - offset >= 8) {
            const int length = qFromBigEndian<qint32>(m_buffer.constData() + offset + 4);
            if (m_buffer.size() - offset - 8 < length)
                break;
            const QJsonDocument document = QJsonDocument::fromJson(m_buffer.mid(offset + 8, length));
            offset += 8 + length;
            apply(document.object());
        }
        m_buffer.remove(0, offset);
    }

    void apply(const QJsonObject& json)
    {
        if (json.value(QLatin1String("done")).toBool()) {
            answer();
            return;
        }
        const QJsonObject values = json.value(QLatin1String("v")).toObject();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            // operator[] inserts a null entry on the first sight of a name. findChild runs only
            // while the entry is null, so a name that was found once is never searched again.
            QWidget*& widget = m_widgets[it.key()];
            if (!widget)
                widget = m_form->findChild<QWidget*>(it.key());
            const int value = it.value().toInt();
            if (auto* label = qobject_cast<QLabel*>(widget))
                label->setText(QString::number(value));
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->setText(QString::number(value));
            else if (auto* spin = qobject_cast<QSpinBox*>(widget))
                spin->setValue(value);
            else if (auto* bar = qobject_cast<QProgressBar*>(widget))
                bar->setValue(value);
            // Counted whether or not the widget was found or had one of the four handled types.
            ++m_values;
        }
        // Each non-done message adds one latency sample: this process's clock minus the sender's
        // timestamp.
        const qint64 sent = qint64(json.value(QLatin1String("t")).toDouble());
        m_latencies.push_back(monotonicNs() - sent);
    }

    // Reports the counts and the two percentiles as a cmd 7 frame, then clears the figures so that
    // the next round starts from zero.
    void answer()
    {
        QJsonObject figures;
        figures.insert(QStringLiteral("values"), double(m_values));
        figures.insert(QStringLiteral("messages"), double(m_latencies.size()));
        figures.insert(QStringLiteral("p50_ms"), percentileMs(m_latencies, 0.50));
        figures.insert(QStringLiteral("p99_ms"), percentileMs(m_latencies, 0.99));
        m_socket.write(frame(QJsonObject{{QStringLiteral("cmd"), 7}, {QStringLiteral("bench"), figures}}));
        m_latencies.clear();
        m_values = 0;
    }

    QWidget* m_form;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    // The name-to-widget cache that apply fills lazily.
    QHash<QString, QWidget*> m_widgets;
    std::vector<qint64> m_latencies;
    qint64 m_values = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, since QApplication takes the Qt options it recognises
    // out of argc and argv.
    if (argc != 3) {
        std::fprintf(stderr, "usage: kxbench_live_bare <form.ui> <controller name>\n");
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    QUiLoader loader;
    // The loaded form has no parent, so main deletes it itself after the event loop returns.
    QWidget* form = loader.load(&file);
    if (!form) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    form->show();
    Receiver receiver(form, QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "App exec\n");
    const int result = app.exec();
    delete form;
    return result;
}
