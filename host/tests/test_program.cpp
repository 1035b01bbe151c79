// The real wexa_app program, copied beside a data/ directory that holds the app under test.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The default of -1 also stands for a run that timed out or crashed, so neither can pass for an
// expected 0 or 1.
struct Outcome {
    int exitCode = -1;
    QByteArray standardError;
};

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs on a
        // half-built directory.
        ASSERT_TRUE(_dir.isValid());
        _program = _dir.filePath(QStringLiteral("wexa_app"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(WEXA_HOST_PROGRAM), _program));
        ASSERT_TRUE(QDir(_dir.path()).mkdir(QStringLiteral("data")));
    }

    QString appPath() const { return _dir.filePath(QStringLiteral("data/app.so")); }

    // QFile::copy never overwrites, so an earlier app.so must be removed first. A failed ASSERT
    // here leaves only this helper; the calling test goes on.
    void installApp(const QString &library) { ASSERT_TRUE(QFile::copy(library, appPath())); }

    // Runs through sh so that arguments may hold bytes that are not UTF-8.
    Outcome run(const QString &script, const QStringList &arguments = {},
                const QStringList &environment = {})
    {
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
        // Comes after the two defaults so that an entry may replace them. Only the first '='
        // splits: "A=b=c" sets A to "b=c".
        for (const QString &entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process.setProcessEnvironment(env);
        // sh -c takes the word after the script as $0, so the program is "$0" and the arguments
        // start at "$1".
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), script, _program} + arguments);
        Outcome result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed process to go before QProcess is destroyed.
            process.waitForFinished();
            ADD_FAILURE() << "wexa_app did not finish";
            return result;
        }
        // exitCode() means nothing after a crash, hence -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardError = process.readAllStandardError();
        return result;
    }

    QString tempPath(const QString &name) const { return _dir.filePath(name); }

private:
    QTemporaryDir _dir;
    QString _program;
};

// exec replaces the shell, so the exit status and a kill belong to the program itself and not to a
// waiting sh.
const QString kPlainRun = QStringLiteral("exec \"$0\"");

TEST_F(ProgramTest, FailsWithCodeOneWhenTheAppCannotBeCreated)
{
    enum class Setup { Missing, Garbage, NoEntry, NoView };
    const Setup cases[] = {Setup::Missing, Setup::Garbage, Setup::NoEntry, Setup::NoView};
    for (const Setup setup : cases) {
        SCOPED_TRACE(int(setup));
        // Clears the library of the previous round, or the copy in installApp() would fail. In the
        // first round there is nothing to remove, and the result is ignored.
        QFile::remove(appPath());
        QStringList environment;
        switch (setup) {
        case Setup::Missing:
            break;
        case Setup::Garbage: {
            QFile file(appPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The literal is split because "\x7fE" would read E as one more hex digit.
            file.write("\x7f"
                       "ELF but not really a library");
            break;
        }
        case Setup::NoEntry:
            installApp(QStringLiteral(WEXA_FIXTURE_NO_ENTRY));
            break;
        case Setup::NoView:
            installApp(QStringLiteral(WEXA_FIXTURE_APP));
            environment << QStringLiteral("WEXA_FIXTURE_NO_VIEW=1");
            break;
        }
        const Outcome result = run(kPlainRun, {}, environment);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, QByteArray("Failed to create view controller.\n"));
    }
}

TEST_F(ProgramTest, HandsTheArgumentsToTheAppAndEndsWithZeroWhenClosed)
{
    installApp(QStringLiteral(WEXA_FIXTURE_APP));
    const QString recorded = tempPath(QStringLiteral("args.txt"));
    // $1 and $2 travel as given; the printf bytes are not UTF-8 and must arrive as "".
    const QString script = QStringLiteral("exec \"$0\" \"$1\" \"$(printf '\\377\\376')\" \"$2\" "
                                          "\"\" \"$(printf '\\355\\240\\200')\"");
    const Outcome result = run(script, {QStringLiteral("first"), QStringLiteral("中文 与 空格")},
                               {QStringLiteral("WEXA_FIXTURE_ARGS_FILE=") + recorded,
                                QStringLiteral("WEXA_FIXTURE_CLOSE_WHEN_SHOWN=1")});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();

    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each line holds one argument in hex: 6669727374 is "first", and an empty line is an empty
    // argument.
    QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray()); // every argument ends with a newline
    QList<QByteArray> arguments;
    for (const QByteArray &line : lines)
        arguments.append(QByteArray::fromHex(line));
    // Five arguments in the order of the script. The second (377 376) and the last (355 240 200,
    // an encoded surrogate) are invalid UTF-8 and arrive empty, as does the literal "" between
    // them, so none is dropped or shifted.
    EXPECT_EQ(arguments,
              (QList<QByteArray>{"first", "", QStringLiteral("中文 与 空格").toUtf8(), "", ""}));
}

} // namespace
