/*
 * Exercises protectData and unprotectData with a key file on disk. Each test points WEXA_DATA_DIR
 * at its own temporary directory, so the first protectData call creates the key there and
 * keyFile() can then find it. The tests cover round trips, refusal of damaged or foreign input,
 * and recovery from a key file of the wrong size.
 */
#include "data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace wexa::platform;

namespace
{

class DataProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("WEXA_DATA_DIR", dir.path().toUtf8());
    }
    void TearDown() override { qunsetenv("WEXA_DATA_DIR"); }

    // Gives an empty string unless exactly one *.key file exists, so a missing key and a stray
    // second one both fail the caller's check.
    QString keyFile() const
    {
        const QStringList keys = QDir(dir.path()).entryList({"*.key"}, QDir::Files);
        return keys.size() == 1 ? dir.filePath(keys.first()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(DataProtectionTest, RoundTripsWithAPrivateRandomKey)
{
    const QByteArray secret = "refresh-token-\xe4\xbd\xa0\xe5\xa5\xbd";
    const QByteArray first = protectData(secret);
    const QByteArray second = protectData(secret);
    EXPECT_FALSE(first.contains(secret));
    EXPECT_NE(first, second) << "every protection uses a fresh nonce";
    EXPECT_EQ(unprotectData(first), secret);
    EXPECT_EQ(unprotectData(second), secret);
    EXPECT_EQ(unprotectData(protectData(QByteArray())), QByteArray());

    ASSERT_FALSE(keyFile().isEmpty());
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile key(keyFile());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.size(), 32);
}

TEST_F(DataProtectionTest, RejectsAnythingItDidNotProduce)
{
    const QByteArray good = protectData("token");
    QByteArray flipped = good;
    // The length stays right and one bit differs, so a length check alone would let this input
    // through.
    flipped[flipped.size() - 1] = static_cast<char>(flipped.back() ^ 1);
    const QList<QByteArray> bad = {QByteArray(), "token", good.left(good.size() - 1), flipped,
                                   good.left(30)};
    for (const QByteArray &input : bad)
        EXPECT_EQ(unprotectData(input), std::nullopt) << input.toHex().toStdString();

    // Another key (another user, or a lost key file) cannot read it.
    QTemporaryDir other;
    qputenv("WEXA_DATA_DIR", other.path().toUtf8());
    EXPECT_EQ(unprotectData(good), std::nullopt);
    // Switching back shows that the refusal came from the key and not from damaged data, and that
    // the key follows the variable within one process.
    qputenv("WEXA_DATA_DIR", dir.path().toUtf8());
    EXPECT_EQ(unprotectData(good), QByteArray("token"));
}

TEST_F(DataProtectionTest, ReplacesAnUnusableKeyFile)
{
    protectData("x");
    const QString path = keyFile();
    QFile key(path);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("short");
    // Closing flushes the five bytes to disk before protectData looks at the file.
    key.close();
    const QByteArray sealed = protectData("y");
    EXPECT_EQ(unprotectData(sealed), QByteArray("y"));
    EXPECT_EQ(QFileInfo(path).size(), 32);
}

} // namespace
