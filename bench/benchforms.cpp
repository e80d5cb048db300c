// SPDX-License-Identifier: MIT
#include "benchforms.h"

#include "composition/qkxuiloader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace BenchForms {

// Builds the .ui XML by appending text pieces. The leaves are named w_0 to w_(count-1) and are
// wrapped in QWidget groups group_0, group_1 and so on, each with its own QGridLayout, all inside
// one QVBoxLayout. The classes list must not be empty, because each leaf picks its class with i %
// classes.size().
QByteArray GenerateUi(const QString& formName, const QStringList& classes, int count, int levelEvery)
{
    // Twenty leaves per group: a count of 5000 makes groups group_0 to group_249, and a count of
    // 45 makes three groups of 20, 20 and 5.
    const int perGroup = 20;
    QByteArray ui;
    // Only a capacity hint of about 160 bytes per leaf; the text may grow past it.
    ui.reserve(count * 160);
    ui += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n";
    ui += " <class>" + formName.toUtf8() + "</class>\n";
    ui += " <widget class=\"QWidget\" name=\"" + formName.toUtf8() + "\">\n";
    ui += "  <layout class=\"QVBoxLayout\" name=\"form_layout\">\n";
    for (int first = 0, group = 0; first < count; first += perGroup, ++group) {
        const QByteArray g = QByteArray::number(group);
        ui += "   <item>\n    <widget class=\"QWidget\" name=\"group_" + g + "\">\n";
        ui += "     <layout class=\"QGridLayout\" name=\"group_layout_" + g + "\">\n";
        for (int i = first; i < first + perGroup && i < count; ++i) {
            const QByteArray cls = classes.at(i % classes.size()).toLatin1();
            // The cell inside a group runs from 0 to 19 and maps to a 5-row by 4-column grid: leaf
            // 27 lies in the group starting at 20, so cell 7 gives row 1 and column 2.
            const int cell = i - first;
            ui += "      <item row=\"" + QByteArray::number(cell / 4) + "\" column=\""
                + QByteArray::number(cell % 4) + "\">\n";
            ui += "       <widget class=\"" + cls + "\" name=\"w_" + QByteArray::number(i) + "\"";
            // A levelEvery of 0 is tested first so the modulo never divides by zero. With 10,
            // leaves w_0, w_10, w_20 and so on get an open element with the property and a closing
            // tag. Every other leaf is self-closed.
            if (levelEvery > 0 && i % levelEvery == 0) {
                ui += ">\n        <property name=\"kx_prop_int_user_level\" stdset=\"0\">"
                      "<number>5</number></property>\n       </widget>\n";
            } else {
                ui += "/>\n";
            }
            ui += "      </item>\n";
        }
        ui += "     </layout>\n    </widget>\n   </item>\n";
    }
    ui += "  </layout>\n </widget>\n <resources/>\n <connections/>\n</ui>\n";
    return ui;
}

QStringList LoadableMappedClasses()
{
    QStringList classes = QKxUiLoader::MappedClassNames();
    classes.removeAll(QStringLiteral("QMainWindow"));
    classes.removeAll(QStringLiteral("QCustomPlot"));
    return classes;
}

// app.json gets {"widgets": {key: key}}. The JSON write fails only on a negative result, while the
// .ui write must write every byte. Both QFile objects close when they leave scope.
bool WriteUiDirectory(const QString& directory, const QString& key, const QByteArray& ui)
{
    QJsonObject widgets;
    widgets.insert(key, key);
    QJsonObject description;
    description.insert(QStringLiteral("widgets"), widgets);
    QFile json(directory + QStringLiteral("/app.json"));
    if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(description).toJson()) < 0)
        return false;
    QFile form(directory + QLatin1Char('/') + key + QStringLiteral(".ui"));
    return form.open(QIODevice::WriteOnly) && form.write(ui) == ui.size();
}

} // namespace BenchForms
