// SPDX-License-Identifier: MIT
// kxforms check over a ui directory made from the input: app.json first, then the
// files that "%% NAME" lines start (forms, camera files, anything). Every finding must
// print, and print as one JSON object in the tool's JSON output.
#include "fuzzscratch.h"

#include "qkxformschecker.h"

#include <QJsonDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxFuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = KxFuzz::Start();
    KxFuzz::ClearScratch();
    for (const auto& file : KxFuzz::SplitFiles(data, size, QStringLiteral("app.json")))
        KxFuzz::WriteScratch(file.first, file.second);

    QVector<QKxFormsProblem> problems;
    {
        QKxFormsChecker checker(dir);
        problems = checker.CheckAll();
    }
    {
        QKxFormsChecker checker(dir);
        problems += checker.CheckForm(QStringLiteral("main.ui"));
        checker.FormFiles(QStringLiteral("main.ui"));
    }
    for (const QKxFormsProblem& problem : problems) {
        QKxFormsChecker::Format(problem, dir);
        const QByteArray line = QKxFormsChecker::FormatJson(problem, dir);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            fprintf(stderr, "a finding is not one JSON object: %s\n", line.constData());
            std::abort();
        }
    }
    return 0;
}
