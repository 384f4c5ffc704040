// Writes the pronunciation lexicon of a word list: build_lexicon <word list> <output.json>
#include "PhonemizerKit/pronunciation_lexicon.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: build_lexicon <word list> <output.json>\n");
        return 2;
    }
    const std::optional<QStringList> words = PhonemizerKit::readWordList(args[1]);
    if (!words) {
        std::fprintf(stderr, "build_lexicon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    try {
        PhonemizerKit::PhonemizerKit phonemizer;
        const QByteArray json = PhonemizerKit::buildPronunciationLexicon(phonemizer, *words,
                                                                         PhonemizerKit::Language::englishUS);
        QSaveFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
            std::fprintf(stderr, "build_lexicon: cannot write %s\n", qPrintable(args[2]));
            return 1;
        }
    } catch (const PhonemizerKit::PhonemizerError& error) {
        std::fprintf(stderr, "build_lexicon: %s\n", error.what());
        return 1;
    }
    return 0;
}
