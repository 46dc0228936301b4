// keptPhoneText: what the transfer records and the history keep of a text from the phone.
#pragma once

#include <QString>
#include <QtGlobal>

struct KeptPhoneText
{
    QString info;           // the text, or its first part
    bool cut = false;       // info holds only the first part
    quint64 wholeBytes = 0; // when cut: the whole text's size in UTF-8 bytes, which the record keeps as its Size
};

// The text whole when it takes at most records/phoneTextBytes in UTF-8, else its first whole characters within that.
KeptPhoneText keptPhoneText(const QString& text);
// Whether a text record keeps only the first part of its text: its Size is above what its Info takes.
bool isCutPhoneText(const QString& info, quint64 size);

// Once the texts of a phone account together pass records/phoneTextsBytes, the oldest keep this many characters: as
// many as a text typed into the history may have.
constexpr int kOlderPhoneTextCharacters = 1000;
