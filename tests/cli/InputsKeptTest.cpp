// SPDX-License-Identifier: MIT
// morvane-cli run never writes over a file it reads: the list file, the URL file (-i) and the
// cookie file (--load-cookies) stay byte for byte what they were, whatever name or link an output
// (-o, --failed, --save-cookies, the journal) reaches them by. Such a command line is refused
// before anything is fetched, at one job and at eight.
#include "RunFixture.h"
#include "run/RunJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const QByteArray kJar = "# Netscape HTTP Cookie File\n"
                        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc123\n";

// What every case starts from: a URL file, a cookie file, a list file, links to each, and a
// folder that is a link to the work folder.
struct KeptFiles
{
    QString urls;         // urls.txt: one page that is there, one that is not
    QString urlsLink;     // a link to urls.txt
    QString jar;          // jar.txt, a cookie file
    QString jarLink;      // a link to jar.txt
    QString list;         // list.mvl, whose output is out.txt
    QString output;       // out.txt, not there
    QString linkedFolder; // a link to the work folder
    QString sub;          // an empty folder
};

struct KeptCase
{
    const char *name;
    // The arguments after "run", from the files the fixture has made.
    std::function<QStringList(const KeptFiles &)> arguments;
};

class InputsKept : public RunFixture, public testing::WithParamInterface<int>
{
protected:
    InputsKept()
    {
        m_server.setPage(QStringLiteral("/ok"), "<p>fine</p>");
        LoopbackServer::Response gone;
        gone.status = 404;
        m_server.setRoute(QStringLiteral("/gone"), gone);
    }

    // The files of one case, in a folder of their own, so that a case that writes over one
    // leaves the next case's as they should be. The journals some cases read from are a URL file,
    // a cookie file and a list file.
    KeptFiles makeFiles(const QString &name)
    {
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkdir(folder));
        const auto in = [&](const char *file) {
            return folder + u'/' + QString::fromUtf8(file);
        };
        KeptFiles f;
        f.urls = in("urls.txt");
        f.urlsLink = in("urls link.txt");
        f.jar = in("jar.txt");
        f.jarLink = in("jar link.txt");
        f.list = in("list.mvl");
        f.output = in("out.txt");
        f.linkedFolder = in("here");
        f.sub = in("sub");
        writeBytes(f.urls, (url("/ok") + u'\n' + url("/gone") + u'\n').toUtf8());
        writeBytes(f.jar, kJar);
        const QByteArray list = listFileBytes(f.output, QStringLiteral("題名"), {url("/ok")});
        writeBytes(f.list, list);
        writeBytes(RunJournal::pathFor(f.urls), (url("/ok") + u'\n').toUtf8());
        writeBytes(RunJournal::pathFor(f.jar), kJar);
        writeBytes(RunJournal::pathFor(f.output), list);
        EXPECT_TRUE(QFile::link(f.urls, f.urlsLink));
        EXPECT_TRUE(QFile::link(f.jar, f.jarLink));
        EXPECT_TRUE(QFile::link(folder, f.linkedFolder));
        EXPECT_TRUE(QDir().mkdir(f.sub));
        return f;
    }
};

QStringList withInput(const KeptFiles &f, const QStringList &rest)
{
    return QStringList{QStringLiteral("-i"), f.urls, QStringLiteral("--yes")} + rest;
}

const KeptCase kCases[] = {
    {"save cookies over the URL file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--save-cookies", f.urls});
     }},
    {"save cookies through a link to the URL file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--save-cookies", f.urlsLink});
     }},
    {"save cookies over the URL file through a linked folder",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--save-cookies", f.linkedFolder + "/urls.txt"});
     }},
    {"save cookies over the URL file by another spelling",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--save-cookies", f.sub + "/../urls.txt"});
     }},
    {"the failed list over the URL file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--failed", f.urls});
     }},
    {"the failed list through a link to the URL file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--failed", f.urlsLink});
     }},
    {"the failed list over the cookie file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--load-cookies", f.jar, "--failed", f.jar});
     }},
    {"the output over the cookie file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.jar, "--load-cookies", f.jar});
     }},
    {"the output through a link to the cookie file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.jarLink, "--load-cookies", f.jar});
     }},
    {"the output over the cookie file of a list file's run",
     [](const KeptFiles &f) {
         return QStringList{f.list, "--yes", "-o", f.jar, "--load-cookies", f.jarLink};
     }},
    {"save cookies over the cookie file",
     [](const KeptFiles &f) {
         return withInput(f, {"-o", f.output, "--load-cookies", f.jar, "--save-cookies", f.jar});
     }},
    {"save cookies through a link to the cookie file",
     [](const KeptFiles &f) {
         return withInput(f,
                          {"-o", f.output, "--load-cookies", f.jarLink, "--save-cookies", f.jar});
     }},
    {"the journal over the URL file",
     [](const KeptFiles &f) {
         // The output file's journal is the URL file.
         return QStringList{"-i", RunJournal::pathFor(f.urls), "--yes", "--resume", "-o", f.urls};
     }},
    {"the journal over the cookie file",
     [](const KeptFiles &f) {
         return QStringList{f.list,
                            "--yes",
                            "--resume",
                            "-o",
                            f.jar,
                            "--load-cookies",
                            RunJournal::pathFor(f.jar)};
     }},
    {"the journal over the list file",
     [](const KeptFiles &f) {
         return QStringList{RunJournal::pathFor(f.output), "--yes", "--resume", "-o", f.output};
     }},
    {"save cookies over the list file through a link",
     [](const KeptFiles &f) {
         return QStringList{f.list, "--yes", "--save-cookies", f.linkedFolder + "/list.mvl"};
     }},
};

TEST_P(InputsKept, AnOutputOverAnInputIsABadCommandLine)
{
    int n = 0;
    for (const KeptCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("case %1").arg(n++);
        const KeptFiles files = makeFiles(folder);
        QMap<QString, QByteArray> before;
        const QStringList names = folderEntries(path(folder));
        for (const QString &name : names)
            before.insert(name, readFileBytes(path(folder + u'/' + name)));

        const QStringList arguments
            = c.arguments(files) + QStringList{"--jobs", QString::number(GetParam())};
        const ToolResult result = runQuietly(arguments);

        EXPECT_EQ(result.exitCode, 64) << result.errText().toStdString();
        EXPECT_TRUE(result.errText().section(u'\n', 0, 0).contains(QStringLiteral("と同じです: ")))
            << result.errText().toStdString();
        EXPECT_EQ(m_server.totalRequests(), 0);
        EXPECT_EQ(folderEntries(path(folder)), names);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(readFileBytes(path(folder + u'/' + it.key())), it.value())
                << it.key().toStdString();
        for (const QString &link : {files.urlsLink, files.jarLink, files.linkedFolder})
            EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, InputsKept, testing::Values(1, 8), [](const auto &info) {
    return "Jobs" + std::to_string(info.param);
});

} // namespace
