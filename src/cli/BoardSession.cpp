/*
 * Sets up and tears down what one command-line run works on, and answers which boards are there.
 * Open builds the layers from the bottom up (bus, trace, history, then the station that uses
 * them), and the destructor takes them down with the station first. Identify then stores which
 * check recognised a board in m_single and m_quad; RecordAttached, SingleLogoKey and ListBoards
 * work from those results, so they come after it. ListBoards finds the device behind a check by
 * turning the check's name back into an identity and enumerating the bus again. The helpers above
 * the class make the simulated boards and do that name lookup.
 */
#include "cli/BoardSession.h"

#include "board/BoardIdentities.h"
#include "board/HidapiBus.h"
#include "cli/TextOutput.h"
#include "settings/SetupFile.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/BoardHistory.h"
#include "station/ProgramInfo.h"

#include <cstdio>
#include <random>

namespace kp {

namespace {

// Reference data, limits and the range go through Low16, while the mask is copied as it is. The
// first kSimChannels channels of the page are taken.
BoardSettings ToBoardSettings(const TestPage& page) {
    BoardSettings s;
    for (size_t ch = 0; ch < kSimChannels; ++ch) {
        s.refData[ch] = Low16(page.refData[ch]);
        s.thresholdHigh[ch] = Low16(page.thresholdHigh[ch]);
        s.thresholdLow[ch] = Low16(page.thresholdLow[ch]);
        s.mask[ch] = page.mask[ch];
    }
    s.rangeMax = Low16(page.rangeMax);
    s.rangeMin = Low16(page.rangeMin);
    return s;
}

// The simulated boards of --simulate, with their stored settings taken from a set-up file
// when one is given: page 0 for the single-station board, page p for four-station page p + 2.
std::unique_ptr<SimulatedBus> MakeSimulatedBus(const CliOptions& options,
                                               const StationSetup* setup) {
    auto bus = std::make_unique<SimulatedBus>();
    // Reports take a USB frame each, as on a real board.
    bus->SetFrameLatency(std::chrono::milliseconds(1));
    // One random seed serves the run; the four-station board gets seed + 1, so with Both the two
    // boards do not start from the same seed.
    const auto seed = static_cast<uint32_t>(std::random_device{}());
    const SimulationMode mode = options.common.simulate;
    if (mode == SimulationMode::Single || mode == SimulationMode::Both) {
        SimDeviceSpec spec =
            MakeDemoSingleBoard(Utf8ToUtf16(options.common.singleManufacturer), seed);
        // The firmware pointer is taken out before spec is moved into the bus below. It is null
        // when the demo board runs another firmware type, and then the set-up file is not applied.
        const auto firmware = std::dynamic_pointer_cast<SingleStationFirmware>(spec.firmware);
        if (firmware && setup && !setup->pages.empty())
            firmware->SetSettings(ToBoardSettings(setup->pages[0]));
        bus->AddDevice(std::move(spec));
    }
    // With Both, page 0 of the set-up file goes to both boards: to the single-station one above
    // and to the first page of this one.
    if (mode == SimulationMode::Quad || mode == SimulationMode::Both) {
        SimDeviceSpec spec = MakeDemoQuadBoard(seed + 1);
        const auto firmware = std::dynamic_pointer_cast<QuadStationFirmware>(spec.firmware);
        if (firmware && setup) {
            for (size_t p = 0; p < setup->pages.size(); ++p)
                firmware->SetSettings(static_cast<uint8_t>(p + TestPageTable::kFirstQuadBoardPage),
                                      ToBoardSettings(setup->pages[p]));
        }
        // The silent pages count from 0 like the set-up pages and get the same offset. They apply
        // without a set-up file too.
        if (firmware)
            for (const int page : options.simulateSilentPages)
                firmware->SetStationSilent(
                    static_cast<uint8_t>(page + TestPageTable::kFirstQuadBoardPage), true);
        bus->AddDevice(std::move(spec));
    }
    return bus;
}

// The ids every board of either class has.
constexpr std::pair<uint16_t, uint16_t> kBoardIds[] = {{kSingleVendorId, kSingleProductId},
                                                       {kQuadDomainVendorId, kQuadDomainProductId}};

struct FamilyName {
    const char* name;
    SingleFamily family;
};

// Has to hold each single-station check name that ListBoards should resolve; a name that is not
// here gives no identity.
constexpr FamilyName kFamilies[] = {
    {"OpenDemo", SingleFamily::Demo},       {"OpenBrisca", SingleFamily::Brisca},
    {"OpenPelmark", SingleFamily::Pelmark}, {"OpenVorn", SingleFamily::Vorn},
    {"OpenDomain", SingleFamily::Domain},   {"OpenVersion2", SingleFamily::Version2},
};

// The identity row behind a check name such as "OpenBrisca(3)".
std::optional<BoardIdentity> SingleIdentityOfCheck(const std::string& check, int deviceType) {
    // Cuts at the bracket: "OpenBrisca(3)" and "OpenBrisca()" both give "OpenBrisca", and a name
    // without a bracket stays whole because find then returns npos. The number in the brackets is
    // not read; the machine comes from the device type, with kNormalVersion as 0.
    const std::string name = check.substr(0, check.find('('));
    const auto machine = static_cast<uint8_t>(deviceType - kNormalVersion);
    for (const FamilyName& f : kFamilies)
        if (name == f.name)
            return SingleStationIdentity(f.family, machine);
    return std::nullopt;
}

// A device that reports no manufacturer or no product text matches no identity. Both are tested
// before they are dereferenced, so the order of the conditions matters.
bool Matches(const HidDeviceInfo& device, const BoardIdentity& identity) {
    return device.vendorId == identity.vendorId && device.productId == identity.productId &&
           device.manufacturer && device.product &&
           hiddata::ToNarrowText(*device.manufacturer) == identity.manufacturer &&
           hiddata::ToNarrowText(*device.product) == identity.product;
}

// The device a check opens: the first in enumeration order with the identity's ids and texts.
std::optional<HidDeviceInfo> FindListed(HidBus& bus, const BoardIdentity& identity) {
    for (HidDeviceInfo& device : bus.Enumerate(identity.vendorId, identity.productId))
        if (Matches(device, identity))
            return std::move(device);
    return std::nullopt;
}

} // namespace

BoardSession::BoardSession() = default;

// m_station is null when Open failed or was not called. The history is stopped last, after the
// station that records into it is gone, and m_log is still alive then for messages the history
// sends while stopping.
BoardSession::~BoardSession() {
    if (m_station) {
        m_station->SetTrace(nullptr);
    }
    // Every handle is closed before the bus goes, and the bus before hid_exit.
    m_station.reset();
    m_bus.reset();
    m_hidapi.reset();
    if (m_history)
        m_history->Stop();
}

// m_station is created only after every step that can fail. After false there is no station, so
// Identify, GetStation and Grid must not be called.
bool BoardSession::Open(const CliOptions& options, std::string& error) {
    if (options.common.simulate == SimulationMode::None) {
        m_hidapi = std::make_unique<HidapiLibrary>();
        m_bus = std::make_unique<HidapiBus>(*m_hidapi);
    } else {
        StationSetup setup;
        if (!options.simulateSetupPath.empty()) {
            const SetupStatus status = LoadSetupFile(options.simulateSetupPath, setup);
            if (status != SetupStatus::Ok) {
                error = DescribeSetupStatus(status, options.simulateSetupPath, setup.columns,
                                            setup.rows);
                // Makes sure the reason names the file: a description that lacks the path gets it
                // in front, as "path: description".
                if (error.find(options.simulateSetupPath) == std::string::npos)
                    error = options.simulateSetupPath + ": " + error;
                return false;
            }
        }
        // Without a path the pointer is null, not the address of an empty set-up. The set-up is a
        // local of this branch, so the bus must not keep the pointer.
        m_bus = MakeSimulatedBus(options, options.simulateSetupPath.empty() ? nullptr : &setup);
    }
    if (!options.common.tracePath.empty()) {
        switch (m_trace.Open(options.common.tracePath)) {
        case ReportTrace::OpenResult::Opened:
            break;
        case ReportTrace::OpenResult::NotAFile:
            error = "the trace file " + options.common.tracePath +
                    " is not a regular file (a FIFO, a device or a folder)";
            return false;
        case ReportTrace::OpenResult::CannotOpen:
            error = "cannot open the trace file " + options.common.tracePath;
            return false;
        }
    }
    // A trace that takes nothing (a full disk, /dev/full) is said once; the command goes on.
    m_trace.SetFailureListener([this, path = options.common.tracePath](const std::string& why) {
        // The path is a copy in the listener, because this can run after Open has returned and its
        // options are gone.
        Tell("the trace file " + path + " cannot be written (" + why + "); nothing more is traced");
    });
    // Unit mode looks back on the records before this run writes any.
    const bool units = options.command == CliCommand::Monitor && UnitMode(options);
    // Fills m_priorUnits, which TakePriorUnits hands out later. A failure here is told but does
    // not fail Open.
    const auto readPriorUnits = [this](const std::string& path, const std::string& station) {
        std::string why;
        if (!ReadPriorUnits(path, station, "kelvaneplus-cli", m_priorUnits, why))
            Tell("unit records: the earlier ones cannot be read (" + why +
                 "); attempts count from 1 and no record is taken as left open");
    };
    // Failure is read from error, not from the returned pointer: a null history with an empty
    // error means the run goes on without one, which is why m_history is tested before use.
    m_history = HistorySession::Start(
        options.common.history, GetProgramVersion(),
        // The cli's words are the technical text itself; the code is the window's to use.
        [this](const HistoryMessage& message) { Tell(message.detail); }, error,
        units ? std::function<void(const std::string&, const std::string&)>(readPriorUnits)
              : nullptr);
    if (!error.empty()) {
        // Goes to the log without being printed; the caller gets the same text through error.
        m_log.Append("kelvaneplus-cli", error);
        return false;
    }
    m_station = std::make_unique<Station>(*m_bus);
    // Runs before the history and the trace are attached, so neither receives anything from this
    // step.
    m_station->Initialise();
    if (m_history)
        m_station->SetHistory(&m_history->Sink(), options.common.history.trend);
    if (m_trace.IsOpen()) {
        m_station->SetTrace(&m_trace);
    }
    return true;
}

// Prints first, so the message is out even when the log cannot take it. The exchange is reached
// only after a failed Append and returns the old value, so when several threads fail at once just
// one of them prints the notice.
void BoardSession::Tell(const std::string& text) {
    PrintMessage(text);
    if (!m_log.Append("kelvaneplus-cli", text) && !m_logFailureTold.exchange(true))
        PrintMessage("the log " + m_log.Path() + " cannot be written; messages go to standard " +
                     "error only");
}

// The device type is kept because ListBoards needs it again to rebuild the single board's
// identity. Each call replaces both earlier results.
void BoardSession::Identify(int deviceType) {
    m_deviceType = deviceType;
    m_single = m_station->IdentifySingleBoard(deviceType);
    m_quad = m_station->IdentifyQuadBoard();
}

void BoardSession::RecordAttached(bool readInformationBlock) {
    if (!m_station->History() || m_attachedRecorded)
        return;
    // Set even when neither board was identified, so this has to be called after Identify: an
    // earlier call would use up the one recording. With history off the flag stays clear.
    m_attachedRecorded = true;
    if (m_single)
        m_station->RecordSingleFound(*m_single, readInformationBlock);
    if (m_quad)
        m_station->RecordQuadFound(*m_quad, readInformationBlock);
}

// Also nullopt when no single-station board was identified; HasSingle tells the two cases apart.
std::optional<std::string> BoardSession::SingleLogoKey() const {
    return m_single ? m_single->logoKey : std::nullopt;
}

std::vector<BoardListing> BoardSession::ListBoards() {
    std::vector<BoardListing> listings;
    if (m_single) {
        // When the check has no identity or its device is no longer found, nothing is listed here.
        // If the device is still enumerated, the loop below then lists it with an empty check.
        if (const auto identity = SingleIdentityOfCheck(m_single->check, m_deviceType))
            if (auto device = FindListed(*m_bus, *identity))
                listings.push_back({"single", m_single->check, std::move(*device)});
    }
    if (m_quad) {
        // Any recognised name other than "OpenDomain" is taken as the Version2 board.
        const BoardIdentity identity =
            *m_quad == "OpenDomain" ? QuadDomainIdentity() : QuadVersion2Identity();
        if (auto device = FindListed(*m_bus, identity))
            listings.push_back({"quad", *m_quad, std::move(*device)});
    }
    // Devices with a board's ids that the device type's checks pass over: the usual reason
    // for "no board" is a machine board with the wrong --device-type.
    for (const auto& [vendorId, productId] : kBoardIds) {
        for (HidDeviceInfo& device : m_bus->Enumerate(vendorId, productId)) {
            // The path is what identifies a device here; it keeps a board already listed above
            // from appearing twice.
            bool known = false;
            for (const BoardListing& listing : listings)
                known = known || listing.device.path == device.path;
            if (known)
                continue;
            // The product text decides the class, not the id pair the device was found under. A
            // device without product text is listed as "single".
            const bool quadProduct =
                device.product && hiddata::ToNarrowText(*device.product) == kQuadProductText;
            // Asked before the next line moves device away, path included.
            const bool inUse = m_bus->InUse(device.path);
            listings.push_back({quadProduct ? "quad" : "single", "", std::move(device), inUse});
        }
    }
    return listings;
}

// Asks the bus afresh and does not use what Identify stored.
std::vector<std::string> BoardSession::BoardsInUse() {
    std::vector<std::string> paths;
    for (const auto& [vendorId, productId] : kBoardIds)
        for (const HidDeviceInfo& device : m_bus->Enumerate(vendorId, productId))
            if (m_bus->InUse(device.path))
                paths.push_back(device.path);
    return paths;
}

// Asks the station, because m_single keeps its match after the handle is lost and HasSingle would
// still say yes.
bool BoardSession::SingleStillOpen() {
    return m_station->SingleBoardOpen();
}

bool BoardSession::QuadStillOpen() {
    return m_station->QuadBoardOpen();
}

} // namespace kp
