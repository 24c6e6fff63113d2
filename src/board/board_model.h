#pragma once

#include "board/fault_rule.h"
#include "devices/devices.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik {

// Where the chip sits, which decides which ID query reaches it.
enum class ChipPlace { Socket, Board };

// The programmer board with one PSoC1 chip attached (or none), as pure state:
// one command line in (without its CR), one reply text out. No I/O.
//
// Chip state: flash of every bank (erased = FF), the board's 64-byte RAM
// page, the bank register (0..3), and the protection bytes (one set per bank,
// sized by the family's protection layout; erased = 00). Faults set here
// (silent commands, replaced replies, power-on noise) act before the command
// reaches the chip, so a command hit by a fault changes nothing.
class BoardModel {
public:
    static constexpr int kBlockBytes = 64;
    static constexpr int kBankBytes = 8192;
    static constexpr int kPageLines = 8;
    static constexpr std::uint8_t kErasedFlash = 0xFF;
    static constexpr std::uint8_t kErasedProtection = 0x00;
    static constexpr std::string_view kBabble = "#~\xFE";

    // `deviceIndex`: a row of kDevices, or nullopt for no chip at all.
    explicit BoardModel(std::optional<int> deviceIndex = kDefaultDeviceIndex, ChipPlace place = ChipPlace::Socket);

    // The reply to one command line, or nullopt when the board stays silent.
    std::optional<std::string> handle(std::string_view command);

    // Settings.
    void setIdOverride(std::string id) { idOverride_ = std::move(id); }
    void setFirmware(std::string text) { firmware_ = std::move(text); }
    void setLowercase(bool on) { lowercase_ = on; }
    void setBabble(bool on) { babblePending_ = on; }
    void addFault(FaultRule rule) { faults_.push_back(std::move(rule)); }

    // State.
    const DeviceInfo* device() const { return device_; }
    ChipPlace place() const { return place_; }
    int selectedBank() const { return bank_; }
    const std::array<std::uint8_t, kBlockBytes>& page() const { return page_; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    std::vector<std::uint8_t>& flash() { return flash_; }
    // One entry per protection bank: banks() of the chip.
    const std::vector<std::vector<std::uint8_t>>& protection() const { return protection_; }
    std::uint16_t checksum() const;

    // "device NAME", one "flash AAAAA <128 hex>" line per block in address
    // order, then one "protection BANK <hex>" line per protection bank.
    std::string dump() const;
    // Takes flash and protection from a dump of the same device. All or
    // nothing: on a bad line the state stays as it was and `error` says why.
    bool load(std::string_view text, std::string& error);

    static std::string defaultFirmware();

private:
    std::string answer(std::string_view command);
    std::string idQuery(std::string_view digit) const;
    std::string programBlock(std::string_view blockText, std::string_view familyText);
    std::string readBlock(std::string_view blockText);
    std::string writePage(int line, std::string_view data);
    std::string readPage(int line) const;
    std::string commitProtection(std::string_view digitText);
    std::string checksumReply(std::string_view digitText) const;
    std::string erase();
    std::optional<int> blockAddress(std::string_view blockText) const;
    int protectionBanks() const;
    int protectionSize() const;

    const DeviceInfo* device_ = nullptr;
    ChipPlace place_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::vector<std::uint8_t>> protection_;
    std::array<std::uint8_t, kBlockBytes> page_{};
    int bank_ = 0;

    std::string idOverride_;
    std::string firmware_;
    bool lowercase_ = false;
    bool babblePending_ = false;
    std::vector<FaultRule> faults_;
};

}  // namespace zendrik
