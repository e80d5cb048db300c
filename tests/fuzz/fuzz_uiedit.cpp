// SPDX-License-Identifier: MIT
// uiedit.json, the remembered edit values, restored into a fixed form with a widget of
// every kind the shell saves, then saved again. What is saved must read back, and the
// members of forms not open must come back unchanged.
#include "fuzzscratch.h"

#include "behaviours/jsonfile.h"
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxeditpersistence.h"
#include "composition/qkxuicontainer.h"

#include <QJsonDocument>
#include <QWidget>

#include <cstdlib>

namespace {

const char kDescription[] = R"({"widgets": {"main": "values"}})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxFuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray values = KxFuzz::SourceFile(QStringLiteral("tests/behaviours/fixtures/defaults/values.ui"));
    const QString dir = KxFuzz::Start();
    KxFuzz::ClearScratch();
    KxFuzz::WriteScratch(QStringLiteral("app.json"), kDescription);
    KxFuzz::WriteScratch(QStringLiteral("values.ui"), values);
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    KxFuzz::WriteScratch(QStringLiteral("uiedit.json"), input);

    QKxFilter filter;
    auto* container = new QKxUiContainer(dir, &filter);
    auto* edits = new QKxEditPersistence(dir, container);
    QWidget* form = container->GetWidget(QStringLiteral("main"));
    edits->OnSaveUiEdit();

    QString problem;
    const QJsonObject saved = ReadJsonFile(dir + QStringLiteral("uiedit.json"), nullptr, &problem);
    if (!problem.isEmpty()) {
        fprintf(stderr, "the saved edit values do not read back: %s\n", qPrintable(problem));
        std::abort();
    }
    const QJsonObject before = QJsonDocument::fromJson(input).object();
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (form && it.key() == form->objectName())
            continue;
        if (saved.value(it.key()) != it.value()) {
            fprintf(stderr, "the member \"%s\" of a form not open changed on saving\n", qPrintable(it.key()));
            std::abort();
        }
    }

    delete form;
    delete edits;
    delete container;
    KxFuzz::Settle();
    return 0;
}
