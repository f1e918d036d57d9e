// The request/reply codec: number reading and rounding, request encoding,
// splitting a byte stream into requests, taking replies out of received bytes,
// and handing bytes to the system at once with its error number.
#include "error.h"
#include "protocol.h"
#include "replydecoder.h"
#include "requestsplitter.h"
#include "sendatonce.h"

#include <QScopeGuard>
#include <QTest>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

using namespace ferrolink;

// Registers std::optional<int16_t> with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(std::optional<int16_t>)

namespace {

// Takes requests until next() gives none; the guard stops the loop after 100000 so a splitter that
// never ran dry would end the test instead of hanging it.
QList<Request> drain(RequestSplitter &splitter)
{
    QList<Request> requests;
    for (int guard = 0; guard < 100000; ++guard) {
        const auto request = splitter.next();
        if (!request)
            break;
        requests.append(*request);
    }
    return requests;
}

QString describe(const QList<Request> &requests)
{
    QStringList parts;
    for (const Request &r : requests) {
        const QString letter = r.letter == Request::NoLetter ? QStringLiteral("<none>")
                                                             : QString(QChar::fromLatin1(r.letter));
        parts.append(QString::number(r.value) + letter + (r.overflow ? "!" : ""));
    }
    return parts.join(u' ');
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void encodesRequestsAsDecimalTextThenLetter();
    void readsTheNumberAtTheStartOfARequest_data();
    void readsTheNumberAtTheStartOfARequest();
    void convertsToSixteenBitsWithAnOverflowError();
    void splitsAStreamIntoRequests_data();
    void splitsAStreamIntoRequests();
    void keepsAnIncompleteRequestForTheNextArrival();
    void dropsATailLongerThanTheBound();
    void encodesAndDecodesRepliesLittleEndian();
    void takesEveryCompleteReplyAndKeepsAnOddByte();
    void sendAtOnceGivesTheSystemsError_data();
    void sendAtOnceGivesTheSystemsError();
};

void TestProtocol::encodesRequestsAsDecimalTextThenLetter()
{
    // The value is written as decimal text followed by the letter, with no separator, and a
    // negative value keeps its "-".
    QCOMPARE(protocol::encodeRequest(5, 'S'), QByteArray("5S"));
    QCOMPARE(protocol::encodeRequest(200, 'C'), QByteArray("200C"));
    QCOMPARE(protocol::encodeRequest(-1, 'A'), QByteArray("-1A"));
    QCOMPARE(protocol::encodeRequest(0, 'S'), QByteArray("0S"));
    QCOMPARE(protocol::encodeRequest(-32768, 'A'), QByteArray("-32768A"));
    // The one-argument form encodes the letter alone, with no number before it.
    QCOMPARE(protocol::encodeRequest('R'), QByteArray("R"));
    QCOMPARE(protocol::encodeRequest('K'), QByteArray("K"));
}

void TestProtocol::readsTheNumberAtTheStartOfARequest_data()
{
    QTest::addColumn<QByteArray>("text");
    // An empty optional means the text gives a number that does not fit in 16 bits.
    QTest::addColumn<std::optional<int16_t>>("value");
    using V = std::optional<int16_t>;

    QTest::newRow("plain") << QByteArray("255S") << V(255);
    // Text with no digits reads as 0, empty text included.
    QTest::newRow("letter alone") << QByteArray("R") << V(0);
    QTest::newRow("empty") << QByteArray() << V(0);
    QTest::newRow("negative") << QByteArray("-1A") << V(-1);
    QTest::newRow("plus sign") << QByteArray("+7S") << V(7);
    // Space, tab and newline are skipped anywhere, even between digits, but a carriage return ends
    // the number, as the last row shows.
    QTest::newRow("blanks anywhere") << QByteArray(" 1 2\t3\n4S") << V(1234);
    QTest::newRow("blank after sign") << QByteArray("- 5") << V(-5);
    // Exact halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2; anything past the
    // half rounds away from zero, as 2.5000001 to 3.
    QTest::newRow("half to even down") << QByteArray("2.5") << V(2);
    QTest::newRow("half to even up") << QByteArray("3.5") << V(4);
    QTest::newRow("negative half") << QByteArray("-2.5") << V(-2);
    QTest::newRow("negative half up") << QByteArray("-3.5") << V(-4);
    QTest::newRow("5.5 writes 6") << QByteArray("5.5S") << V(6);
    QTest::newRow("4.5 writes 4") << QByteArray("4.5S") << V(4);
    QTest::newRow("just above half") << QByteArray("2.5000001") << V(3);
    QTest::newRow("below half") << QByteArray("2.4999") << V(2);
    QTest::newRow("fraction only") << QByteArray(".6") << V(1);
    QTest::newRow("point alone") << QByteArray(".S") << V(0);
    // A second point or sign ends the number, so "1.5.9" reads as 1.5 and rounds to 2.
    QTest::newRow("second point ends") << QByteArray("1.5.9") << V(2);
    QTest::newRow("sign alone") << QByteArray("-S") << V(0);
    QTest::newRow("second sign ends") << QByteArray("5-3S") << V(5);
    QTest::newRow("leading zeros") << QByteArray("0007S") << V(7);
    QTest::newRow("largest") << QByteArray("32767S") << V(32767);
    QTest::newRow("smallest") << QByteArray("-32768S") << V(-32768);
    // The range is checked after rounding: -32768.5 rounds to the even -32768 and fits, while
    // 32767.5 rounds to 32768 and does not.
    QTest::newRow("rounds into range") << QByteArray("-32768.5") << V(-32768);
    QTest::newRow("just over") << QByteArray("32768S") << V();
    QTest::newRow("rounds out of range") << QByteArray("32767.5") << V();
    QTest::newRow("99999") << QByteArray("99999S") << V();
    // Two hundred nines overflow, but two hundred leading zeros before 12 still read as 12, so
    // length alone never overflows.
    QTest::newRow("very long") << QByteArray(200, '9') << V();
    QTest::newRow("long zeros") << QByteArray(200, '0') + "12" << V(12);
    // Only decimal is read: "&H10" has no leading digit and gives 0, "0x1F" stops at the x after
    // 0, and "1e3" stops at the e after 1.
    QTest::newRow("hex is not a number") << QByteArray("&H10S") << V(0);
    QTest::newRow("0x stops at x") << QByteArray("0x1FS") << V(0);
    QTest::newRow("exponent stops at e") << QByteArray("1e3S") << V(1);
    QTest::newRow("letter first") << QByteArray("S5") << V(0);
    QTest::newRow("carriage return ends") << QByteArray("1\r2") << V(1);
}

void TestProtocol::readsTheNumberAtTheStartOfARequest()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<int16_t>, value);
    QCOMPARE(protocol::readNumber(text), value);
}

void TestProtocol::convertsToSixteenBitsWithAnOverflowError()
{
    QCOMPARE(protocol::toInt16(1), int16_t(1));
    QCOMPARE(protocol::toInt16(-32768), int16_t(-32768));
    QCOMPARE(protocol::toInt16(32767), int16_t(32767));
    // The three values are just above the range, just below it, and the largest int32_t; each must
    // throw Error with the Overflow number.
    for (const int32_t tooBig : { 32768, -32769, 2147483647 }) {
        try {
            protocol::toInt16(tooBig);
            // Reached only when toInt16 returned instead of throwing.
            QFAIL("no overflow error");
        } catch (const Error &error) {
            QCOMPARE(error.number(), int(Error::Overflow));
        }
    }
}

void TestProtocol::splitsAStreamIntoRequests_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("requests");

    QTest::newRow("one write") << QByteArray("255S") << "255S";
    // A letter with no number before it gives a request of value 0.
    QTest::newRow("read") << QByteArray("R") << "0R";
    QTest::newRow("two writes") << QByteArray("5S7S") << "5S 7S";
    QTest::newRow("read then write") << QByteArray("3A2S") << "3A 2S";
    QTest::newRow("every letter") << QByteArray("1SRK3A2B100CI") << "1S 0R 0K 3A 2B 100C 0I";
    // The letter is kept as written, and any character that is not part of a number ends a
    // request, even an unknown one such as X.
    QTest::newRow("lower case is a letter") << QByteArray("5s") << "5s";
    QTest::newRow("unknown letter") << QByteArray("X") << "0X";
    // An overflowing number still makes a request, with value 0 and its overflow flag, and the
    // stream goes on to 1S.
    QTest::newRow("overflow") << QByteArray("99999S1S") << "0S! 1S";
    QTest::newRow("fraction") << QByteArray("5.5S") << "6S";
    QTest::newRow("blanks inside") << QByteArray("1 2S") << "12S";
    // Digits with no letter yet stay in the splitter and make no request.
    QTest::newRow("digits only wait") << QByteArray("123") << "";
    QTest::newRow("negative channel") << QByteArray("-1A") << "-1A";
}

void TestProtocol::splitsAStreamIntoRequests()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, requests);

    RequestSplitter whole;
    whole.feed(stream);
    QCOMPARE(describe(drain(whole)), requests);

    // The same stream byte by byte gives the same requests.
    RequestSplitter pieces;
    QList<Request> collected;
    for (const char byte : stream) {
        // Feeding one byte at a time and draining after each shows that a request comes out as
        // soon as its letter arrives, whatever the chunking.
        pieces.feed(QByteArrayView(&byte, 1));
        collected += drain(pieces);
    }
    QCOMPARE(describe(collected), requests);
}

void TestProtocol::keepsAnIncompleteRequestForTheNextArrival()
{
    RequestSplitter splitter;
    splitter.feed("7S25");
    QCOMPARE(describe(drain(splitter)), QString("7S"));
    // pending() counts the unfinished bytes held, here the two of "25".
    QCOMPARE(splitter.pending(), 2);
    splitter.feed("5S");
    QCOMPARE(describe(drain(splitter)), QString("255S"));
    QCOMPARE(splitter.pending(), 0);

    // A connection that ends forgets its tail.
    splitter.feed("12");
    // clear() drops the held "12", so a lone S then gives 0S, not 12S.
    splitter.clear();
    splitter.feed("S");
    QCOMPARE(describe(drain(splitter)), QString("0S"));
}

void TestProtocol::dropsATailLongerThanTheBound()
{
    RequestSplitter splitter;
    // Exactly the bound, then the letter: still one request.
    splitter.feed(QByteArray(RequestSplitter::MaxTail - 1, ' ') + "5");
    QVERIFY(!splitter.next());
    splitter.feed("S");
    QCOMPARE(describe(drain(splitter)), QString("5S"));

    // One byte more is dropped as a request without a letter.
    splitter.feed(QByteArray(RequestSplitter::MaxTail + 1, '1'));
    const QList<Request> dropped = drain(splitter);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped[0].letter, Request::NoLetter);
    QCOMPARE(splitter.pending(), 0);

    // A megabyte of digits never holds more than the bound.
    for (int i = 0; i < 1024; ++i) {
        // A megabyte with no letter, in 1024-byte feeds, must never leave more than MaxTail bytes
        // held after a drain.
        splitter.feed(QByteArray(1024, '7'));
        drain(splitter);
        QVERIFY(splitter.pending() <= RequestSplitter::MaxTail);
    }
    // After the flood a letter still ends a request; its value depends on the digits left held, so
    // only the letter is checked.
    splitter.feed("R");
    const QList<Request> after = drain(splitter);
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.last().letter, 'R');
}

void TestProtocol::encodesAndDecodesRepliesLittleEndian()
{
    // Replies are two bytes, low byte first: 0x1234 gives 0x34 then 0x12, and -1 in two's
    // complement gives two 0xff bytes.
    QCOMPARE(protocol::encodeReply(5), QByteArray("\x05\x00", 2));
    QCOMPARE(protocol::encodeReply(-1), QByteArray("\xff\xff", 2));
    QCOMPARE(protocol::encodeReply(0x1234), QByteArray("\x34\x12", 2));
    QCOMPARE(protocol::encodeReply(-32768), QByteArray("\x00\x80", 2));
    for (const int16_t value : { int16_t(0), int16_t(255), int16_t(-2), int16_t(32767) }) {
        const QByteArray bytes = protocol::encodeReply(value);
        // decodeReply takes the low and high byte as separate arguments, in the order encodeReply
        // writes them.
        QCOMPARE(protocol::decodeReply(bytes[0], bytes[1]), value);
    }
}

void TestProtocol::takesEveryCompleteReplyAndKeepsAnOddByte()
{
    ReplyDecoder decoder;
    // Two replies fed together come out one at a time, and next() gives nullopt once no full pair
    // is left.
    decoder.feed(protocol::encodeReply(5) + protocol::encodeReply(300));
    QCOMPARE(decoder.next(), std::optional<int16_t>(5));
    QCOMPARE(decoder.next(), std::optional<int16_t>(300));
    QCOMPARE(decoder.next(), std::nullopt);

    const QByteArray reply = protocol::encodeReply(-1234);
    // A lone byte is held until its partner arrives; the next feed completes -1234 and leaves the
    // first byte of 7 waiting.
    decoder.feed(reply.first(1));
    QCOMPARE(decoder.next(), std::nullopt);
    decoder.feed(reply.sliced(1) + protocol::encodeReply(7).first(1));
    QCOMPARE(decoder.next(), std::optional<int16_t>(-1234));
    QCOMPARE(decoder.next(), std::nullopt);
    // clear() drops that odd byte; without it the first byte of 9 would pair with the leftover
    // byte of 7.
    decoder.clear();
    decoder.feed(protocol::encodeReply(9));
    QCOMPARE(decoder.next(), std::optional<int16_t>(9));
}

void TestProtocol::sendAtOnceGivesTheSystemsError_data()
{
    // Each row sets up a socket state and gives the errno that sendAtOnce must report, 0 meaning
    // the bytes were taken.
    QTest::addColumn<QByteArray>("situation");
    QTest::addColumn<int>("error");
    QTest::newRow("taken") << QByteArray("open") << 0;
    QTest::newRow("buffer full") << QByteArray("full") << EAGAIN;
    QTest::newRow("peer closed") << QByteArray("closed") << EPIPE;
    QTest::newRow("no socket") << QByteArray("none") << EBADF;
}

void TestProtocol::sendAtOnceGivesTheSystemsError()
{
    QFETCH(QByteArray, situation);
    QFETCH(int, error);
    int ends[2] = { -1, -1 };
    // A connected pair of Unix stream sockets: what is sent on ends[0] arrives at ends[1].
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // Closes whichever ends are still open when the function returns, also after a failed
    // QCOMPARE.
    const auto closeEnds = qScopeGuard([&ends] {
        for (const int end : ends) {
            if (end >= 0)
                ::close(end);
        }
    });
    const QByteArray request("5S");
    if (situation == "full") {
        // Non-blocking 64 KiB sends repeat until one is refused, at most 1000 times, so the socket
        // buffer is full and the request cannot be taken.
        const QByteArray filler(65536, 'K');
        for (int i = 0; i < 1000 && ::send(ends[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0;
             ++i) { }
    } else if (situation == "closed") {
        ::close(ends[1]);
        // Set to -1 so the scope guard does not close this end a second time.
        ends[1] = -1;
    }
    int got = -1;
    // -1 stands for no socket at all, which gives EBADF; got receives the error number and sent
    // the count of bytes taken.
    const qsizetype sent = sendAtOnce(situation == "none" ? -1 : ends[0], request, &got);
    QCOMPARE(got, error);
    // All or nothing: the whole request on success, and 0 bytes with any error.
    QCOMPARE(sent, error == 0 ? request.size() : 0);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
