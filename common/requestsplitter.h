// Splits the bytes a server receives into requests.
#ifndef FERROLINK_REQUESTSPLITTER_H
#define FERROLINK_REQUESTSPLITTER_H

#include "request.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ferrolink {

// Takes requests one by one out of a received byte stream.
//
// A request ends at the first byte that cannot stand in its number (see
// protocol::isNumberCharacter); that byte is its letter. Several requests in
// one arrival come out one after another; a request whose letter has not
// arrived yet waits for the next feed().
//
// A number longer than MaxTail bytes does not fit: it stays one number up to
// its letter, however long, and its request comes out as one whose number
// overflowed (value 0). When what was fed ends before its letter, it is
// given out at once as one request without a letter and not kept, so a peer
// cannot make the buffer grow; the next feed() starts afresh.
class RequestSplitter
{
public:
    static constexpr int MaxTail = 64;

    void feed(QByteArrayView bytes);
    // The next complete request, or nullopt when none is complete.
    std::optional<Request> next();
    // Forgets everything fed and not yet taken (the connection ended).
    void clear();

    // Bytes fed but not yet given out.
    qsizetype pending() const { return m_buffer.size() - m_position; }

private:
    QByteArray m_buffer;
    qsizetype m_position = 0;
};

} // namespace ferrolink

#endif
