#include "Platform/SealedBox/sealed_box.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Platform;

namespace {

QByteArray keyOf(int size)
{
    QByteArray key(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        key[i] = char(i * 7 + 1);
    return key;
}

SealedBoxResult openStreaming(const QByteArray& key, QByteArray sealed, QByteArray* written = nullptr)
{
    QBuffer in(&sealed);
    in.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    const auto error = openBoxStreaming(key, in, sealed.size(), out);
    if (written)
        *written = plain;
    return {error, error ? QByteArray() : plain};
}

} // namespace

TEST(SealedBox, EveryKeyLengthRoundTripsWholeAndStreaming)
{
    // Over one streaming chunk, so the tag is checked after several writes.
    QByteArray plain(3 * 1024 * 1024 + 5, 'x');
    plain[17] = 'y';
    for (const int size : {16, 24, 32}) {
        const auto sealed = sealBox(keyOf(size), plain);
        ASSERT_EQ(sealed.size(), plain.size() + 28) << size;
        EXPECT_EQ(openBox(keyOf(size), sealed).plain, plain) << size;
        const auto streamed = openStreaming(keyOf(size), sealed);
        EXPECT_FALSE(streamed.error) << size;
        EXPECT_EQ(streamed.plain, plain) << size;
    }
}

TEST(SealedBox, LayoutIsNonceCipherTextTag)
{
    const QByteArray nonce(12, '\x05');
    const auto sealed = sealBox(keyOf(16), QByteArrayLiteral("hello"), nonce);
    EXPECT_EQ(sealed.first(12), nonce);
    EXPECT_EQ(sealed.size(), 12 + 5 + 16);
    EXPECT_NE(sealBox(keyOf(16), QByteArrayLiteral("hello")).first(12), sealBox(keyOf(16), "hello").first(12));
}

TEST(SealedBox, DamagedBoxesAreRefused)
{
    const auto sealed = sealBox(keyOf(32), QByteArray(100, 'p'));
    auto flip = [&](int at) {
        QByteArray copy = sealed;
        copy[at] = char(copy[at] ^ 1);
        return copy;
    };
    struct Case
    {
        const char* name;
        QByteArray key;
        QByteArray box;
        SealedBoxError error;
    };
    const Case cases[] = {
        {"nonce byte", keyOf(32), flip(0), SealedBoxError::authenticationFailed},
        {"cipher byte", keyOf(32), flip(50), SealedBoxError::authenticationFailed},
        {"tag byte", keyOf(32), flip(int(sealed.size()) - 1), SealedBoxError::authenticationFailed},
        {"truncated", keyOf(32), sealed.chopped(1), SealedBoxError::authenticationFailed},
        {"27 bytes", keyOf(32), sealed.first(27), SealedBoxError::tooShort},
        {"other key", keyOf(16), sealed, SealedBoxError::authenticationFailed},
        {"key of 20 bytes", keyOf(20), sealed, SealedBoxError::invalidKey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openBox(c.key, c.box).error, c.error) << c.name;
        EXPECT_TRUE(openBox(c.key, c.box).plain.isEmpty()) << c.name;
        EXPECT_EQ(openStreaming(c.key, c.box).error, c.error) << c.name;
    }
}

TEST(SealedBox, StreamingReportsAShortSourceAsUnreadable)
{
    const auto sealed = sealBox(keyOf(16), QByteArray(40, 'p'));
    QByteArray partial = sealed.first(30);
    QBuffer in(&partial);
    in.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(openBoxStreaming(keyOf(16), in, sealed.size(), out), SealedBoxError::readFailed);
}

TEST(SealedBox, KeyTextMustBeCanonicalBase64OfAValidLength)
{
    const QString good = QString::fromLatin1(keyOf(32).toBase64());
    EXPECT_EQ(sealedBoxKeyFromBase64(good), keyOf(32));
    EXPECT_EQ(sealedBoxKeyFromBase64(QString::fromLatin1(keyOf(16).toBase64())), keyOf(16));
    const QString refused[] = {
        QString(),
        good + QStringLiteral(" "),
        QStringLiteral(" ") + good,
        QString(good).remove(QLatin1Char('=')), // padding left out
        QString(good).replace(0, 1, QStringLiteral("*")),
        QString::fromLatin1(keyOf(20).toBase64()),
        QString::fromLatin1(QByteArray(32, '\xff').toBase64(QByteArray::Base64UrlEncoding)), // "_" alphabet
        good.left(good.size() - 2) + QStringLiteral("B="), // stray bits in the last character
    };
    for (const auto& text : refused)
        EXPECT_FALSE(sealedBoxKeyFromBase64(text)) << text.toStdString();
}
