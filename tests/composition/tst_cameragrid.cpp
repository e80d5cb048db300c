// SPDX-License-Identifier: MIT
// Layout of the camera grid from its JSON configuration.
#include "composition/qkxcamera.h"
#include "composition/qkxcameraeswindow.h"
#include "composition/qkxlabel.h"
#include "composition/qkxpicture.h"

#include <QGridLayout>
#include <QJsonDocument>
#include <QtTest>

// Checks how QKxCamera sizes its picture, its title and its own tile from one camera object. It
// also checks how QKxCameraesWindow places tiles in its grid.
class TestCameraGrid : public QObject
{
    Q_OBJECT
private slots:
    void tileGeometry_data();
    void tileGeometry();
    void positions_data();
    void positions();
    void keyOrderAndNames();
    void emptyConfiguration();
};

namespace {
// An unparsable text gives an empty object, because QJsonDocument::fromJson returns a null
// document. The rows here all pass valid JSON.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}
} // namespace

void TestCameraGrid::tileGeometry_data()
{
    QTest::addColumn<QByteArray>("camera");
    QTest::addColumn<QRect>("picture");
    QTest::addColumn<QRect>("title");
    QTest::addColumn<QSize>("tile");

    // The space offsets both rects, so the picture at (0,20) lands at (5,25). The tile is expected
    // to be the largest right() and bottom() plus the space: 5+320-1+5 = 329 and 25+240-1+5 = 269.
    QTest::addRow("separate keys, space 5")
        << QByteArray(R"({"space":5,"pic_x":0,"pic_y":20,"pic_w":320,"pic_h":240,
                          "title_x":0,"title_y":0,"title_w":320,"title_h":20})")
        << QRect(5, 25, 320, 240) << QRect(5, 5, 320, 20) << QSize(329, 269);
    // The five-element pic_rect is expected to use its first four numbers. Both arrays take
    // precedence over the separate keys, whose conflicting values here would show if they were
    // read.
    QTest::addRow("rect arrays win over keys")
        << QByteArray(R"({"space":5,"pic_rect":[0,20,320,240,77],"title_rect":[0,0,320,20],
                          "title_x":50,"title_w":1,"pic_w":1})")
        << QRect(5, 25, 320, 240) << QRect(5, 5, 320, 20) << QSize(329, 269);
    // A title_rect with only three numbers is not used, so the separate title keys decide the
    // title.
    QTest::addRow("title_rect of 3 ignored")
        << QByteArray(R"({"space":5,"pic_rect":[0,20,320,240],"title_rect":[9,9,9],
                          "title_x":0,"title_y":0,"title_w":320,"title_h":20})")
        << QRect(5, 25, 320, 240) << QRect(5, 5, 320, 20) << QSize(329, 269);
    // The space 2.5, the string "10" and the height 50.5 are all expected to read as 0. The
    // picture then has height 0, so its bottom() is -1. The tile comes from the title's right 19
    // and bottom 9 against the picture's right 99, giving 99x9.
    QTest::addRow("fractions and strings count as 0")
        << QByteArray(R"({"space":2.5,"pic_x":"10","pic_y":0,"pic_w":100,"pic_h":50.5,
                          "title_w":20,"title_h":10})")
        << QRect(0, 0, 100, 0) << QRect(0, 0, 20, 10) << QSize(99, 9);
    // With no title keys, the title is an empty rect at the origin. The tile is the picture's
    // right() and bottom(), 9x9.
    QTest::addRow("no space") << QByteArray(R"({"pic_rect":[0,0,10,10]})") << QRect(0, 0, 10, 10)
                              << QRect(0, 0, 0, 0) << QSize(9, 9);
}

void TestCameraGrid::tileGeometry()
{
    QFETCH(QByteArray, camera);
    QFETCH(QRect, picture);
    QFETCH(QRect, title);
    QFETCH(QSize, tile);

    QKxCamera cam("k", QJsonDocument::fromJson(camera).object(), nullptr);
    QCOMPARE(cam.Picture()->geometry(), picture);
    QCOMPARE(cam.TitleLabel()->geometry(), title);
    // Equal minimum and maximum sizes mean the tile has a fixed size.
    QCOMPARE(cam.minimumSize(), tile);
    QCOMPARE(cam.maximumSize(), tile);
}

void TestCameraGrid::positions_data()
{
    QTest::addColumn<QByteArray>("camera");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    // A position array is [row, column] and takes precedence over pos_x. The next rows expect only
    // its first two numbers to count, pos_x alone to set the row, and a one-element array to fall
    // back to pos_x and pos_y.
    QTest::addRow("position") << QByteArray(R"({"position":[1,2],"pos_x":7})") << 1 << 2;
    QTest::addRow("longer position") << QByteArray(R"({"position":[3,4,5]})") << 3 << 4;
    QTest::addRow("pos_x only") << QByteArray(R"({"pos_x":3})") << 3 << 0;
    QTest::addRow("one-element position") << QByteArray(R"({"position":[4],"pos_x":1,"pos_y":2})") << 1 << 2;
    QTest::addRow("nothing") << QByteArray("{}") << 0 << 0;
}

void TestCameraGrid::positions()
{
    QFETCH(QByteArray, camera);
    QFETCH(int, row);
    QFETCH(int, column);

    // The one camera under test is wrapped as key "k" of the "cameraes" object the window reads.
    QJsonObject config{{"cameraes", QJsonObject{{"k", QJsonDocument::fromJson(camera).object()}}}};
    QKxCameraesWindow window("grid", config);
    QCOMPARE(window.Grid()->count(), 1);
    // Starting at -1 makes a failed lookup visible in the comparisons below.
    int r = -1, c = -1, rs = 0, cs = 0;
    window.Grid()->getItemPosition(0, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
}

void TestCameraGrid::keyOrderAndNames()
{
    // The keys are deliberately out of alphabetical order, and alpha and zeta share cell (0,0).
    const QJsonObject config = json(R"({"cameraes": {
        "zeta": {"position": [0, 0], "title": "Z"},
        "alpha": {"position": [0, 0], "title": "A"},
        "mid": {"position": [1, 0], "title": 5}}})");
    QKxCameraesWindow window("grid", config);
    QCOMPARE(window.objectName(), QString("grid"));
    QVERIFY(window.widgetResizable());
    QCOMPARE(window.widget()->layout(), window.Grid());

    // Tiles are made in key order, whatever the order in the file; two cameras in one
    // cell are both there.
    QStringList order;
    for (int i = 0; i < window.Grid()->count(); ++i)
        order.append(window.Grid()->itemAt(i)->widget()->objectName());
    // Tiles are named "QKxCamera_" plus their key, and the grid holds them sorted by key.
    QCOMPARE(order, (QStringList{"QKxCamera_alpha", "QKxCamera_mid", "QKxCamera_zeta"}));
    QCOMPARE(window.Cameras().keys(), (QStringList{"alpha", "mid", "zeta"}));

    auto* tile = window.findChild<QKxCamera*>("QKxCamera_alpha");
    QVERIFY(tile);
    // The picture is named by the bare key and is a child of its tile. The label's name uses the
    // spelling "titile" as the code expects it.
    QCOMPARE(window.findChild<QKxPicture*>("alpha")->parent(), tile);
    auto* label = window.findChild<QKxLabel*>("QKxCamera_titile_alpha");
    QVERIFY(label);
    QCOMPARE(label->text(), QString("A"));
    QCOMPARE(tile->Title(), QString("A"));
    // A title that is not a string leaves the label empty.
    QCOMPARE(window.findChild<QKxLabel*>("QKxCamera_titile_mid")->text(), QString());
}

void TestCameraGrid::emptyConfiguration()
{
    // The three cases are: no object at all, an object without "cameraes", and "cameraes" given as
    // an array rather than an object.
    for (const QJsonObject& config : {QJsonObject(), json(R"({"other": 1})"), json(R"({"cameraes": []})")}) {
        QKxCameraesWindow window("grid", config);
        QVERIFY(window.widget());
        QCOMPARE(window.Grid()->count(), 0);
        QVERIFY(window.Cameras().isEmpty());
    }
}

QTEST_MAIN(TestCameraGrid)
#include "tst_cameragrid.moc"
