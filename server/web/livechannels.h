// The web panel's live channels: every open page's WebSocket, fed the box's state.
#ifndef FERROLINK_LIVECHANNELS_H
#define FERROLINK_LIVECHANNELS_H

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <set>

class QWebSocket;

namespace ferrolink {

class BoxState;

// Holds the WebSockets of the open pages (at most MaxChannels) and sends
// each the box's state as JSON: at once when it joins, and again after every
// change, several changes in one pass of the event loop merged into one
// message. A page that stops reading is sent nothing more while more than
// Backlog bytes wait for it; when it reads again it gets the latest state,
// so a stalled page costs at most Backlog bytes and one state.
//
// While a channel is open the box's inputs are looked at every PollInterval
// ms; what a page sends is not read beyond MaxIncoming bytes a message.
class LiveChannels : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxChannels = 32;
    static constexpr int PollInterval = 50; // ms
    static constexpr qint64 Backlog = 64 * 1024;
    static constexpr quint64 MaxIncoming = 1024;

    LiveChannels(BoxState &box, std::function<QByteArray()> state, QObject *parent = nullptr);
    ~LiveChannels() override;

    // Takes the channel of a page that opened; closes it at once (and
    // returns false) when MaxChannels are open already.
    bool add(std::unique_ptr<QWebSocket> socket);
    int count() const { return int(m_channels.size()); }

signals:
    // The number of open channels changed.
    void countChanged(int count);

private:
    void schedulePush();
    void push();
    void sendTo(QWebSocket *socket);
    void remove(QWebSocket *socket);

    BoxState &m_box;
    std::function<QByteArray()> m_state;
    std::set<QWebSocket *> m_channels;
    // Channels that missed a state while they did not read.
    std::set<QWebSocket *> m_behind;
    QByteArray m_latest;
    bool m_pushScheduled = false;
};

} // namespace ferrolink

#endif
