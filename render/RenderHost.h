// SPDX-License-Identifier: MIT
#pragma once

#include "fetch/RenderProtocol.h"

#include <QObject>
#include <QSocketNotifier>

#include <map>
#include <vector>

class PageLoad;
class RenderPage;
class QWebEngineProfile;

// The helper's side of the wire: reads the run's requests from one descriptor, loads each page
// in a PageLoad of its own (in a page that an earlier load left idle, when there is one), all in
// one off-the-record profile (cookies and caches in memory
// only, gone with the helper), and writes the answers to the other. The end of the input, or a
// request that breaks the wire, ends the helper.
class RenderHost : public QObject
{
    Q_OBJECT

public:
    RenderHost(int input, int output, QObject *parent = nullptr);
    ~RenderHost() override;

    // Tells the run that the engine is up; false when the run is not listening.
    bool sayHello();

Q_SIGNALS:
    void finished();

private:
    void onReadable();
    void handle(const RenderProtocol::Message &message);
    void onPageDone(quint32 id, bool rendered, const QByteArray &html);
    void onRendererGone(quint32 id);
    void forget(quint32 id);
    bool send(const QByteArray &frame);
    void stop();

    int m_input;
    int m_output;
    QSocketNotifier m_readable;
    RenderProtocol::Reader m_reader;
    QWebEngineProfile *m_profile;
    // Pages that have served a load and wait for the next.
    std::vector<RenderPage *> m_idle;
    std::map<quint32, PageLoad *> m_pages;
    bool m_stopped = false;
};
