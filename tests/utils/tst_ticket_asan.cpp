// Tickets and AES blocks of every key and message length up to a few blocks, built with the address sanitizer.
#include "utils/crypto.h"

#include <QRegularExpression>
#include <QtTest>

#ifndef __SANITIZE_ADDRESS__
#error "tst_ticket_asan must be built with -fsanitize=address"
#endif

// Runs the ticket and AES functions over a range of input lengths, so that the address sanitizer
// stops the test at a read or write outside a buffer; the comparisons check the results besides.
class TestTicketAsan : public QObject
{
    Q_OBJECT

private slots:
    void everyLength()
    {
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
        // Starts at 0 to take in the empty key and the empty message; the signature must have 40
        // digits for these too.
        for (int keyLength = 0; keyLength <= 40; ++keyLength) {
            const QString key = QStringLiteral("k").repeated(keyLength);
            for (int messageLength = 0; messageLength <= 80; ++messageLength) {
                const QByteArray message(messageLength, 'm');
                QVERIFY(hex.match(ticketSignature(key, message)).hasMatch());
                QVERIFY(
                    hex.match(makeTicket(key, QString::fromLatin1(message), QStringLiteral("1700000000"))).hasMatch());
            }
        }
    }

    void aesRoundTripOfEveryLength()
    {
        const QByteArray key(16, 'k');
        for (int length = 1; length <= 80; ++length) {
            const QByteArray text(length, 't');
            QByteArray blocks;
            // Rounds up to whole blocks of 16: 17 bytes give 32, while 16 stay 16 with no block
            // added.
            QCOMPARE(aesEncrypt(text, key, blocks), (length + 15) / 16 * 16);
            QByteArray plain;
            QCOMPARE(aesDecrypt(blocks, key, plain), 1);
            // The decrypted text may keep the fill of its last block, so only the first length
            // bytes are compared.
            QCOMPARE(plain.left(length), text);
        }
    }
};

QTEST_APPLESS_MAIN(TestTicketAsan)
#include "tst_ticket_asan.moc"
