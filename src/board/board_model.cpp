/*
 * Simulates the board's side of the serial protocol over an in-memory chip. handle() lets a
 * matching fault rule override a command; otherwise answer() splits it into space-separated tokens
 * and dispatches on the first token and the token count. State persists across calls: page_ is a
 * staging buffer that page writes fill, block programs copy into flash_, block reads refill from
 * flash_, and protection commits copy into the selected bank's protection_. bank_, set by command
 * 9, picks the bank for all of these. dump() writes flash and protection as text, and load() reads
 * that same format back.
 */
#include "board/board_model.h"
#include "board/text_escape.h"
#include "common/text_basics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace zendrik {

namespace {

// Replies are fixed short tokens; kNobody is what an ID query gets when no chip answers on the
// asked path.
constexpr std::string_view kOk = "OK";
constexpr std::string_view kError = "ER";
constexpr std::string_view kNobody = "0000";

// Only spaces separate, and runs of them count as one, so "2  5 3" and "2 5 3" give the same three
// tokens; tabs and CR stay inside tokens, and empty or all-space input gives no token.
std::vector<std::string_view> splitBlanks(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Accepts only a whole decimal int: "12" gives 12, while "", " 1", "+1" and "12a" give nullopt;
// "-1" parses and is left for callers to reject by range.
std::optional<int> parseNumber(std::string_view s)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Decodes an even-length hex text; nullopt on any other character.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex)
{
    // An odd length fails before any digit is read; empty text gives an empty vector, which
    // callers reject by size.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigitValue(hex[i]);
        const int lo = hexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Upper case by default, which is what dump() writes; each byte gives two digits, e.g. 0x3A gives
// "3A" or "3a".
template <typename It>
std::string toHex(It first, It last, bool lower = false)
{
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (It it = first; it != last; ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    return out;
}

// The table keeps ID queries as whole lines ("0 3\r"); compare by tokens so
// the received line's blank count does not matter.
bool sameCommand(std::string_view tableLine, std::string_view digit)
{
    // Only the stored line's trailing CR is dropped; e.g. a stored "0 3\r" matches digit "3" but
    // not "4".
    if (!tableLine.empty() && tableLine.back() == '\r')
        tableLine.remove_suffix(1);
    const auto t = splitBlanks(tableLine);
    return t.size() == 2 && t[0] == "0" && t[1] == digit;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

// An index outside kDevices leaves device_ null, so the board has no chip: flash_ and protection_
// stay empty, chip commands answer ER and ID queries 0000.
BoardModel::BoardModel(std::optional<int> deviceIndex, ChipPlace place) : place_(place), firmware_(defaultFirmware())
{
    if (deviceIndex && *deviceIndex >= 0 && *deviceIndex < static_cast<int>(kDevices.size()))
        device_ = &kDevices[static_cast<std::size_t>(*deviceIndex)];
    if (device_) {
        flash_.assign(static_cast<std::size_t>(device_->flashBytes()), kErasedFlash);
        protection_.assign(static_cast<std::size_t>(protectionBanks()),
                           std::vector<std::uint8_t>(static_cast<std::size_t>(protectionSize()), kErasedProtection));
    }
}

std::string BoardModel::defaultFirmware()
{
    return std::string(kBoardIdent) + "-VB 1.0";
}

// The chip keeps one set of protection bytes per bank of flash, as many as
// one commit of its family stores.
int BoardModel::protectionBanks() const
{
    return device_ ? device_->banks() : 0;
}

int BoardModel::protectionSize() const
{
    return device_ ? device_->family.protection.bytesPerBank : 0;
}

std::optional<std::string> BoardModel::handle(std::string_view command)
{
    // Every matching rule counts the command in seen, even after an earlier rule was chosen, so
    // each rule's occurrence counts its own matches. The first rule that fires (occurrence 0 means
    // every time, otherwise the seen-th match) replaces the normal answer, and the model's state
    // is left untouched.
    const FaultRule* hit = nullptr;
    for (FaultRule& rule : faults_) {
        if (!rule.matches(command))
            continue;
        ++rule.seen;
        if (!hit && (rule.occurrence == 0 || rule.occurrence == rule.seen))
            hit = &rule;
    }
    if (hit)
        return hit->reply;

    std::string reply = answer(command);
    // The pending babble is prepended once, to the first normal answer of an exact "90" command; a
    // fault reply to that command leaves it pending.
    if (babblePending_ && command == "90") {
        babblePending_ = false;
        reply.insert(0, kBabble);
    }
    return reply;
}

std::string BoardModel::answer(std::string_view command)
{
    // Dispatch needs the exact token count, so a known command with an extra or missing field
    // falls through to ER.
    const auto t = splitBlanks(command);
    if (t.empty())
        return std::string(kError);
    const std::string_view c = t[0];

    if (c == "90" && t.size() == 1)
        return kBoardIdent;
    if (c == "90" && t.size() == 2 && t[1] == "1")
        return firmware_;
    if (c == "88" && t.size() == 2 && (t[1] == "0" || t[1] == "1"))
        return std::string(kOk);
    if ((c == "79" || c == "80") && t.size() == 1)
        return std::string(kOk);
    if (c == "0" && t.size() == 2 && t[1].size() == 1 && t[1][0] >= '0' && t[1][0] <= '4')
        return idQuery(t[1]);
    if (c == "7" && t.size() == 1)
        return erase();
    // The bank register takes 0 to 3 whatever the chip has, as long as a chip is present;
    // blockAddress() later rejects banks the chip lacks.
    if (c == "9" && t.size() == 2) {
        const auto bank = parseNumber(t[1]);
        if (!device_ || !bank || *bank < 0 || *bank > 3)
            return std::string(kError);
        bank_ = *bank;
        return std::string(kOk);
    }
    if (c == "2" && t.size() == 3)
        return programBlock(t[1], t[2]);
    if (c == "4" && t.size() == 2)
        return readBlock(t[1]);
    if (c.size() == 2 && c[0] == '2' && c[1] >= '0' && c[1] <= '7')
        return writePage(c[1] - '0', t.size() == 1 ? std::string_view() : t.size() == 2 ? t[1] : "not one field");
    if (c.size() == 2 && c[0] == '4' && c[1] >= '0' && c[1] <= '7' && t.size() == 1)
        return readPage(c[1] - '0');
    if (c == "8" && t.size() == 2)
        return commitProtection(t[1]);
    if (c == "6" && t.size() == 2)
        return checksumReply(t[1]);
    return std::string(kError);
}

std::string BoardModel::idQuery(std::string_view digit) const
{
    if (!device_)
        return std::string(kNobody);
    // Digits 1 to 3 ask the socket and 0 and 4 the board. The chip answers only when it sits on
    // the asked path and the device's stored command for that path has the same digit, e.g. a
    // socketed chip answers "0 2" only if socketIdCmd is "0 2".
    const bool socketPath = digit == "1" || digit == "2" || digit == "3";
    const bool here = socketPath == (place_ == ChipPlace::Socket);
    const std::string_view wanted = socketPath ? device_->socketIdCmd : device_->boardIdCmd;
    if (!here || !sameCommand(wanted, digit))
        return std::string(kNobody);
    return idOverride_.empty() ? std::string(device_->deviceId) : idOverride_;
}

std::string BoardModel::erase()
{
    if (!device_)
        return std::string(kError);
    std::fill(flash_.begin(), flash_.end(), kErasedFlash);
    for (auto& bank : protection_)
        std::fill(bank.begin(), bank.end(), kErasedProtection);
    return std::string(kOk);
}

std::optional<int> BoardModel::blockAddress(std::string_view blockText) const
{
    const auto block = parseNumber(blockText);
    // Needs a chip, a block inside one bank and a selected bank the chip has; e.g. bank 1, block 2
    // gives kBankBytes + 2 * kBlockBytes.
    if (!device_ || !block || *block < 0 || *block >= device_->blocksPerBank() || bank_ >= device_->banks())
        return std::nullopt;
    return bank_ * kBankBytes + *block * kBlockBytes;
}

std::string BoardModel::programBlock(std::string_view blockText, std::string_view familyText)
{
    const auto address = blockAddress(blockText);
    const auto family = parseNumber(familyText);
    // device_ is dereferenced only once address is set, which blockAddress() grants only with a
    // chip; the family code must then match before all of page_ is copied into that block.
    if (!address || !family || *family != device_->family.code)
        return std::string(kError);
    std::copy(page_.begin(), page_.end(), flash_.begin() + *address);
    return std::string(kOk);
}

std::string BoardModel::readBlock(std::string_view blockText)
{
    const auto address = blockAddress(blockText);
    if (!address)
        return std::string(kError);
    // This overwrites page_ with the block, so page reads 40 to 47 then return its lines.
    std::copy_n(flash_.begin() + *address, kBlockBytes, page_.begin());
    return std::string(kOk);
}

std::string BoardModel::writePage(int line, std::string_view data)
{
    const auto bytes = fromHex(data);
    // A line is exactly 16 hex digits, 8 bytes; e.g. "23 0011223344556677" puts those bytes at
    // page_ offset 24.
    if (data.size() != 16 || !bytes) {
        // The program writes protection for four banks on every family-3
        // chip; for the two a two-bank chip lacks, a toolchain file has no
        // bytes, so those lines come empty. They reach nothing: accept them.
        const bool missingBank = device_ && device_->family.banked && bank_ >= device_->banks();
        return std::string(missingBank ? kOk : kError);
    }
    std::copy(bytes->begin(), bytes->end(), page_.begin() + line * 8);
    return std::string(kOk);
}

std::string BoardModel::readPage(int line) const
{
    const auto first = page_.begin() + line * 8;
    return toHex(first, first + 8, lowercase_);
}

std::string BoardModel::commitProtection(std::string_view digitText)
{
    const auto digit = parseNumber(digitText);
    // The digit must be the family's commit digit; only the first protectionSize() bytes of page_
    // are stored.
    if (!device_ || !digit || *digit != device_->family.protection.commit)
        return std::string(kError);
    // The bank register reaches 0..3 whatever the chip has; a two-bank chip
    // has nowhere to keep banks 2 and 3, so those bytes are dropped. A chip
    // that is not banked keeps one set whatever bank is selected.
    const int bank = device_->family.banked ? bank_ : 0;
    if (bank < protectionBanks())
        std::copy_n(page_.begin(), protectionSize(), protection_[static_cast<std::size_t>(bank)].begin());
    return std::string(kOk);
}

std::uint16_t BoardModel::checksum() const
{
    // Sums every flash byte and keeps the low 16 bits, e.g. a sum of 0x1234A gives 0x234A, sent as
    // "234A".
    unsigned sum = 0;
    for (const std::uint8_t b : flash_)
        sum += b;
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::string BoardModel::checksumReply(std::string_view digitText) const
{
    const auto digit = parseNumber(digitText);
    if (!device_ || !digit || *digit != device_->family.code)
        return std::string(kError);
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(checksum()));
    return text;
}

// Writes the format load() reads: a device line, one flash line per block of each bank with a
// five-digit hex address, then one protection line per bank.
std::string BoardModel::dump() const
{
    std::string out = "device ";
    out += device_ ? std::string(device_->name) : std::string("none");
    out += '\n';
    if (!device_)
        return out;
    char address[16];
    for (int bank = 0; bank < device_->banks(); ++bank)
        for (int block = 0; block < device_->blocksPerBank(); ++block) {
            const int a = bank * kBankBytes + block * kBlockBytes;
            std::snprintf(address, sizeof address, "%05X", static_cast<unsigned>(a));
            out += "flash ";
            out += address;
            out += ' ';
            out += toHex(flash_.begin() + a, flash_.begin() + a + kBlockBytes);
            out += '\n';
        }
    for (std::size_t bank = 0; bank < protection_.size(); ++bank) {
        out += "protection " + std::to_string(bank) + ' ';
        out += toHex(protection_[bank].begin(), protection_[bank].end());
        out += '\n';
    }
    return out;
}

bool BoardModel::load(std::string_view text, std::string& error)
{
    if (!device_) {
        error = "there is no chip to load (--device none)";
        return false;
    }
    // Edits go to copies, so a failing line leaves flash_ and protection_ as they were; the copies
    // are moved in only after the whole text passes and a device line was seen.
    auto flash = flash_;
    auto protection = protection_;
    bool sawDevice = false;
    int lineNo = 0;
    std::size_t pos = 0;
    // Using <= lets a last line without a newline be read; text ending in a newline yields one
    // more empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto f = splitBlanks(line);
        if (f.empty())
            continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (f[0] == "device") {
            if (f.size() != 2)
                return fail("expected 'device NAME'");
            // The name is compared without regard to case; the device line may come anywhere, but
            // at least once.
            if (!equalNoCase(f[1], device_->name))
                return fail("the dump is of " + std::string(f[1]) + ", this board has a " + std::string(device_->name));
            sawDevice = true;
        } else if (f[0] == "flash") {
            if (f.size() != 3)
                return fail("expected 'flash ADDRESS HEX'");
            unsigned address = 0;
            // The address is hex with no prefix and must start a block inside this chip's flash; a
            // later line for the same address overwrites an earlier one.
            const auto [aend, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), address, 16);
            if (ec != std::errc() || aend != f[1].data() + f[1].size() || address % kBlockBytes != 0 ||
                address >= flash.size())
                return fail("flash address '" + std::string(f[1]) + "' is not the start of a block of this chip");
            const auto bytes = fromHex(f[2]);
            if (!bytes || bytes->size() != static_cast<std::size_t>(kBlockBytes))
                return fail("a flash line needs 128 hex digits");
            std::copy(bytes->begin(), bytes->end(), flash.begin() + address);
        } else if (f[0] == "protection") {
            if (f.size() != 3)
                return fail("expected 'protection BANK HEX'");
            const auto bank = parseNumber(f[1]);
            if (!bank || *bank < 0 || *bank >= static_cast<int>(protection.size()))
                return fail("protection bank '" + std::string(f[1]) + "' does not exist on this chip");
            const auto bytes = fromHex(f[2]);
            auto& target = protection[static_cast<std::size_t>(*bank)];
            if (!bytes || bytes->size() != target.size())
                return fail("protection bank " + std::to_string(*bank) + " needs " +
                            std::to_string(target.size() * 2) + " hex digits");
            target = *bytes;
        } else
            return fail("unknown key '" + std::string(f[0]) + "'");
    }
    if (!sawDevice) {
        error = "no 'device' line";
        return false;
    }
    flash_ = std::move(flash);
    protection_ = std::move(protection);
    return true;
}

}  // namespace zendrik
