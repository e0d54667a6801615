/*
 * Turns TWAIN numbers (capability ids, their values, extended-image-information ids and values,
 * trace codes) into text, and a few names back into numbers, by searching constant tables of value
 * and identifier pairs one entry at a time. Capability values find their table through
 * ValueFamily, and extended-image-information values through a switch on the entry's id.
 * infoItemText builds the text of one entry, reading its values either from the entry's Item field
 * or from the handle's block. It locks the block through the handle layer, reads no further than
 * the block's size and unlocks only what it locked. Texts are built with FormatText and
 * AppendCapped, which keep them to 1023 characters. Nothing mutable is shared: the tables are
 * constexpr and each call returns a new string.
 */
#include "twain/TwainNames.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "twain/Logger.h"
#include "twain/TwainMemory.h"

namespace {

// One table entry: a TWAIN number widened to 32 bits and the identifier that names it.
struct Named {
    TW_UINT32 value;
    const char* name;
};

// The name is the stringized argument, so it is exactly the identifier written in the table, and
// the value is that constant widened to TW_UINT32.
#define N(constant) Named{static_cast<TW_UINT32>(constant), #constant}

// Capabilities in ascending order of their ids.
constexpr Named kCapabilities[] = {
    N(CAP_XFERCOUNT), N(ICAP_COMPRESSION), N(ICAP_PIXELTYPE), N(ICAP_UNITS), N(ICAP_XFERMECH),
    N(CAP_AUTHOR), N(CAP_CAPTION), N(CAP_FEEDERENABLED), N(CAP_FEEDERLOADED), N(CAP_TIMEDATE),
    N(CAP_SUPPORTEDCAPS), N(CAP_EXTENDEDCAPS), N(CAP_AUTOFEED), N(CAP_CLEARPAGE), N(CAP_FEEDPAGE),
    N(CAP_REWINDPAGE), N(CAP_INDICATORS), N(CAP_SUPPORTEDCAPSEXT), N(CAP_PAPERDETECTABLE),
    N(CAP_UICONTROLLABLE), N(CAP_DEVICEONLINE), N(CAP_AUTOSCAN), N(CAP_THUMBNAILSENABLED), N(CAP_DUPLEX),
    N(CAP_DUPLEXENABLED), N(CAP_ENABLEDSUIONLY), N(CAP_CUSTOMDSDATA), N(CAP_ENDORSER), N(CAP_ALARMS),
    N(CAP_ALARMVOLUME), N(CAP_AUTOMATICCAPTURE), N(CAP_TIMEBEFOREFIRSTCAPTURE), N(CAP_TIMEBETWEENCAPTURES),
    N(CAP_CLEARBUFFERS), N(CAP_MAXBATCHBUFFERS), N(CAP_DEVICETIMEDATE), N(CAP_CAMERAPREVIEWUI),
    N(CAP_DEVICEEVENT), N(CAP_FEEDERALIGNMENT), N(CAP_FEEDERORDER), N(CAP_BATTERYMINUTES),
    N(CAP_BATTERYPERCENTAGE), N(CAP_CAMERASIDE), N(CAP_CAMERAENABLED), N(CAP_CAMERAORDER),
    N(CAP_FEEDERPOCKET), N(CAP_AUTOMATICSENSEMEDIUM), N(CAP_CUSTOMINTERFACEGUID), N(ICAP_IMAGEFILEFORMAT),
    N(ICAP_FRAMES), N(ICAP_XRESOLUTION), N(ICAP_YRESOLUTION), N(ICAP_BITDEPTH), N(ICAP_JPEGQUALITY),
    N(ICAP_SUPPORTEDEXTIMAGEINFO), N(ACAP_AUDIOFILEFORMAT), N(ACAP_XFERMECH),
};

// The TWEI ids in the order listed, searched by extImageInfoName and extImageInfoIdByName.
constexpr Named kExtImageInfo[] = {
    N(TWEI_BARCODEX), N(TWEI_BARCODEY), N(TWEI_BARCODETEXT), N(TWEI_BARCODETYPE), N(TWEI_DESHADETOP),
    N(TWEI_DESHADELEFT), N(TWEI_DESHADEHEIGHT), N(TWEI_DESHADEWIDTH), N(TWEI_DESHADESIZE),
    N(TWEI_SPECKLESREMOVED), N(TWEI_HORZLINEXCOORD), N(TWEI_HORZLINEYCOORD), N(TWEI_HORZLINELENGTH),
    N(TWEI_HORZLINETHICKNESS), N(TWEI_VERTLINEXCOORD), N(TWEI_VERTLINEYCOORD), N(TWEI_VERTLINELENGTH),
    N(TWEI_VERTLINETHICKNESS), N(TWEI_PATCHCODE), N(TWEI_ENDORSEDTEXT), N(TWEI_FORMCONFIDENCE),
    N(TWEI_FORMTEMPLATEMATCH), N(TWEI_FORMTEMPLATEPAGEMATCH), N(TWEI_FORMHORZDOCOFFSET),
    N(TWEI_FORMVERTDOCOFFSET), N(TWEI_BARCODECOUNT), N(TWEI_BARCODECONFIDENCE), N(TWEI_BARCODEROTATION),
    N(TWEI_BARCODETEXTLENGTH), N(TWEI_DESHADECOUNT), N(TWEI_DESHADEBLACKCOUNTOLD),
    N(TWEI_DESHADEBLACKCOUNTNEW), N(TWEI_DESHADEBLACKRLMIN), N(TWEI_DESHADEBLACKRLMAX),
    N(TWEI_DESHADEWHITECOUNTOLD), N(TWEI_DESHADEWHITECOUNTNEW), N(TWEI_DESHADEWHITERLMIN),
    N(TWEI_DESHADEWHITERLAVE), N(TWEI_DESHADEWHITERLMAX), N(TWEI_BLACKSPECKLESREMOVED),
    N(TWEI_WHITESPECKLESREMOVED), N(TWEI_HORZLINECOUNT), N(TWEI_VERTLINECOUNT), N(TWEI_DESKEWSTATUS),
    N(TWEI_SKEWORIGINALANGLE), N(TWEI_SKEWFINALANGLE), N(TWEI_SKEWCONFIDENCE), N(TWEI_SKEWWINDOWX1),
    N(TWEI_SKEWWINDOWY1), N(TWEI_SKEWWINDOWX2), N(TWEI_SKEWWINDOWY2), N(TWEI_SKEWWINDOWX3),
    N(TWEI_SKEWWINDOWY3), N(TWEI_SKEWWINDOWX4), N(TWEI_SKEWWINDOWY4), N(TWEI_BOOKNAME),
    N(TWEI_CHAPTERNUMBER), N(TWEI_DOCUMENTNUMBER), N(TWEI_PAGENUMBER), N(TWEI_CAMERA), N(TWEI_FRAMENUMBER),
    N(TWEI_FRAME), N(TWEI_PIXELFLAVOR), N(TWEI_MAGDATA), N(TWEI_MAGTYPE), N(TWEI_PAGESIDE),
};

// The value tables below are picked by ValueFamily for capability values, or by
// extImageInfoValueName for entry values.
constexpr Named kCompression[] = {
    N(TWCP_NONE), N(TWCP_PACKBITS), N(TWCP_GROUP31D), N(TWCP_GROUP31DEOL), N(TWCP_GROUP32D),
    N(TWCP_GROUP4), N(TWCP_JPEG), N(TWCP_LZW), N(TWCP_JBIG), N(TWCP_PNG), N(TWCP_RLE4), N(TWCP_RLE8),
    N(TWCP_BITFIELDS),
};
constexpr Named kPixelType[] = {
    N(TWPT_BW), N(TWPT_GRAY), N(TWPT_RGB), N(TWPT_PALETTE), N(TWPT_CMY), N(TWPT_CMYK), N(TWPT_YUV),
    N(TWPT_YUVK), N(TWPT_CIEXYZ), N(TWPT_LAB), N(TWPT_SRGB), N(TWPT_SCRGB), N(TWPT_BGR), N(TWPT_CIELAB),
    N(TWPT_CIELUV), N(TWPT_YCBCR), N(TWPT_INFRARED),
};
constexpr Named kUnits[] = {
    N(TWUN_INCHES), N(TWUN_CENTIMETERS), N(TWUN_PICAS), N(TWUN_POINTS), N(TWUN_TWIPS), N(TWUN_PIXELS),
};
constexpr Named kXferMech[] = {N(TWSX_NATIVE), N(TWSX_FILE), N(TWSX_MEMORY), N(TWSX_FILE2)};
constexpr Named kFileFormat[] = {
    N(TWFF_TIFF), N(TWFF_PICT), N(TWFF_BMP), N(TWFF_XBM), N(TWFF_JFIF), N(TWFF_FPX), N(TWFF_TIFFMULTI),
    N(TWFF_PNG), N(TWFF_SPIFF), N(TWFF_EXIF), N(TWFF_PDF), N(TWFF_JPEG2000), N(TWFF_JPN), N(TWFF_JPX),
    N(TWFF_DEJAVU), N(TWFF_PDFA), N(TWFF_PDFA2),
};
// The named JPEG quality levels, as 16-bit values.
constexpr Named kJpegQuality[] = {
    {static_cast<TW_UINT16>(TWJQ_UNKNOWN), "TWJQ_UNKNOWN"},
    {static_cast<TW_UINT16>(TWJQ_LOW), "TWJQ_LOW"},
    {static_cast<TW_UINT16>(TWJQ_MEDIUM), "TWJQ_MEDIUM"},
    {static_cast<TW_UINT16>(TWJQ_HIGH), "TWJQ_HIGH"},
};
// Names for TWEI_PIXELFLAVOR values; an unnamed value prints as plain hex.
constexpr Named kPixelFlavor[] = {N(TWPF_CHOCOLATE), N(TWPF_VANILLA)};
constexpr Named kPatchCode[] = {
    N(TWPCH_PATCH1), N(TWPCH_PATCH2), N(TWPCH_PATCH3), N(TWPCH_PATCH4), N(TWPCH_PATCH6), N(TWPCH_PATCHT),
};
constexpr Named kBarcodeRotation[] = {
    N(TWBCOR_ROT0), N(TWBCOR_ROT90), N(TWBCOR_ROT180), N(TWBCOR_ROT270), N(TWBCOR_ROTX),
};
constexpr Named kDeskewStatus[] = {N(TWDSK_SUCCESS), N(TWDSK_REPORTONLY), N(TWDSK_FAIL), N(TWDSK_DISABLED)};
constexpr Named kMagType[] = {N(TWMD_MICR), N(TWMD_RAW), N(TWMD_INVALID)};
constexpr Named kFileSystemSource[] = {
    N(TWFY_CAMERA), N(TWFY_CAMERATOP), N(TWFY_CAMERABOTTOM), N(TWFY_CAMERAPREVIEW), N(TWFY_DOMAIN),
    N(TWFY_HOST), N(TWFY_DIRECTORY), N(TWFY_IMAGE), N(TWFY_UNKNOWN),
};

// The trace tables below are searched only by the twain*Name functions, which fall back to
// lower-case hex.
constexpr Named kDats[] = {
    N(DAT_NULL), N(DAT_CAPABILITY), N(DAT_EVENT), N(DAT_IDENTITY), N(DAT_PARENT), N(DAT_PENDINGXFERS),
    N(DAT_SETUPMEMXFER), N(DAT_SETUPFILEXFER), N(DAT_STATUS), N(DAT_USERINTERFACE), N(DAT_TWUNKIDENTITY),
    N(DAT_CALLBACK), N(DAT_CALLBACK2), N(DAT_IMAGEINFO), N(DAT_IMAGEMEMXFER), N(DAT_IMAGENATIVEXFER),
    N(DAT_IMAGEFILEXFER), N(DAT_PALETTE8), N(DAT_EXTIMAGEINFO), N(DAT_ENTRYPOINT), N(DAT_CUSTOMBASE),
};
constexpr Named kMsgs[] = {
    N(MSG_NULL), N(MSG_GET), N(MSG_GETCURRENT), N(MSG_GETDEFAULT), N(MSG_GETFIRST), N(MSG_GETNEXT),
    N(MSG_SET), N(MSG_RESET), N(MSG_XFERREADY), N(MSG_CLOSEDSREQ), N(MSG_CLOSEDSOK), N(MSG_DEVICEEVENT),
    N(MSG_CHECKSTATUS), N(MSG_OPENDSM), N(MSG_CLOSEDSM), N(MSG_OPENDS), N(MSG_CLOSEDS), N(MSG_USERSELECT),
    N(MSG_DISABLEDS), N(MSG_ENABLEDS), N(MSG_ENABLEDSUIONLY), N(MSG_PROCESSEVENT), N(MSG_ENDXFER),
    N(MSG_REGISTER_CALLBACK), N(MSG_INVOKE_CALLBACK), N(MSG_CUSTOMBASE),
};
constexpr Named kReturnCodes[] = {
    N(TWRC_SUCCESS), N(TWRC_FAILURE), N(TWRC_CHECKSTATUS), N(TWRC_CANCEL), N(TWRC_DSEVENT),
    N(TWRC_NOTDSEVENT), N(TWRC_XFERDONE), N(TWRC_ENDOFLIST), N(TWRC_INFONOTSUPPORTED),
    N(TWRC_DATANOTAVAILABLE),
};
constexpr Named kConditionCodes[] = {
    N(TWCC_SUCCESS), N(TWCC_BUMMER), N(TWCC_LOWMEMORY), N(TWCC_NODS), N(TWCC_MAXCONNECTIONS),
    N(TWCC_OPERATIONERROR), N(TWCC_BADCAP), N(TWCC_BADPROTOCOL), N(TWCC_BADVALUE), N(TWCC_SEQERROR),
    N(TWCC_BADDEST), N(TWCC_CAPUNSUPPORTED), N(TWCC_CAPBADOPERATION), N(TWCC_CAPSEQERROR), N(TWCC_DENIED),
    N(TWCC_FILEEXISTS), N(TWCC_FILENOTFOUND), N(TWCC_NOTEMPTY), N(TWCC_PAPERJAM), N(TWCC_PAPERDOUBLEFEED),
    N(TWCC_FILEWRITEERROR), N(TWCC_CHECKDEVICEONLINE), N(TWCC_DAMAGEDCORNER), N(TWCC_DOCTOOLIGHT),
    N(TWCC_DOCTOODARK),
};

#undef N

using Table = std::span<const Named>;

// A linear scan that returns the first entry equal to `value`, so the order of a table does not
// affect lookups. Gives null when nothing matches, including for an empty table.
const char* Find(Table table, TW_UINT32 value) {
    for (const Named& n : table)
        if (n.value == value) return n.name;
    return nullptr;
}

// An exact, case-sensitive match against the whole identifier; "icap_units" or "ICAP_UNITS " finds
// nothing.
std::optional<TW_UINT32> FindByName(Table table, std::string_view name) {
    for (const Named& n : table)
        if (name == n.name) return n.value;
    return std::nullopt;
}

// The value names of a capability. `known` is false for capabilities whose
// values are not named here at all.
struct Family {
    // Separates capabilities with an empty table, whose values print as numbers, from capabilities
    // this file has no values for.
    bool known = false;
    // A view of one of the static tables above, so it stays valid after ValueFamily returns.
    Table names;
};

// Also used by capabilityValueByName, so the reverse look-up covers exactly the same tables.
Family ValueFamily(TW_UINT16 capability) {
    switch (capability) {
    case ICAP_COMPRESSION: return {true, kCompression};
    case ICAP_PIXELTYPE: return {true, kPixelType};
    case ICAP_UNITS: return {true, kUnits};
    case ICAP_XFERMECH: return {true, kXferMech};
    case ICAP_IMAGEFILEFORMAT: return {true, kFileFormat};
    // The table holds 16-bit values; capabilityValueName reduces the value to 16 bits before it
    // searches.
    case ICAP_JPEGQUALITY: return {true, kJpegQuality};
    // Capabilities with named values of which none is known here: every value
    // prints as its number.
    case CAP_DUPLEX:
    case CAP_ALARMS:
    case CAP_CLEARBUFFERS:
    case CAP_DEVICEEVENT:
    case CAP_FEEDERALIGNMENT:
    case CAP_FEEDERORDER:
    case CAP_CAMERASIDE:
    // A known family with an empty table: Find returns null and the value prints as "0x%04X".
    case CAP_FEEDERPOCKET: return {true, {}};
    // Any other capability gives known == false, which capabilityValueName reports as
    // "Un-recognized Capability".
    default: return {};
    }
}

// Values of these capabilities are text, so the numeric overload of capabilityValueName prints
// only a number for them.
bool IsTextCapability(TW_UINT16 capability) {
    return capability == CAP_AUTHOR || capability == CAP_CAPTION || capability == CAP_TIMEDATE ||
           capability == CAP_CUSTOMINTERFACEGUID;
}

// Appends to `out` without letting it grow past the 1024-byte text buffer the
// entry text fills (1023 characters and the terminator).
void AppendCapped(std::string& out, const std::string& piece) {
    // Example: with 1020 characters already in `out`, appending "12345 " adds only "123".
    constexpr std::size_t kLimit = 1023;
    if (out.size() >= kLimit) return;
    out.append(piece, 0, kLimit - out.size());
}

double Fix32Value(const std::uint8_t* p) {
    TW_FIX32 v;
    // Copying into a local avoids reading a TW_FIX32 at an address that may not be suitably
    // aligned inside a block.
    std::memcpy(&v, p, sizeof v);
    return TwainFix32ToDouble(v);
}

}  // namespace

std::string FormatText(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates and terminates, so text longer than 1023 characters is cut off.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void logAppMessage(const char* format, ...) {
    // 200 bytes, so at most 199 characters reach the log.
    char message[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The message goes through "%s", so a percent sign in the finished text is not read as a
    // format again.
    CLogger::Instance().Info("%s", message);
}

std::string capabilityName(TW_UINT16 capability) {
    if (const char* name = Find(kCapabilities, capability)) return name;
    // CAP_CUSTOMBASE is missing from kCapabilities, so it is checked here, before the range test
    // below.
    if (capability == CAP_CUSTOMBASE) return "CAP_CUSTOMBASE";
    // Example: 0x8005 gives "Custom CAP 0x:8005".
    if (capability > CAP_CUSTOMBASE) return FormatText("Custom CAP 0x:%04X", capability);
    return FormatText("Unknown CAP 0x:%04X", capability);
}

std::string extImageInfoName(TW_UINT16 id) {
    if (const char* name = Find(kExtImageInfo, id)) return name;
    return FormatText("ExtImageInfo ID 0x:%04X", id);
}

std::string capabilityValueName(TW_UINT16 capability, TW_UINT32 value) {
    switch (capability) {
    case CAP_SUPPORTEDCAPS:
    // The value is itself a capability id; it is cut to 16 bits and named as a capability.
    case CAP_EXTENDEDCAPS: return capabilityName(static_cast<TW_UINT16>(value));
    // Printed as a signed decimal, never looked up in a table.
    case ICAP_BITDEPTH: return FormatText("%d", static_cast<int>(value));
    case ICAP_SUPPORTEDEXTIMAGEINFO: return extImageInfoName(static_cast<TW_UINT16>(value));
    case ICAP_JPEGQUALITY: {
        // A value may come sign-extended or as 16 bits; keeping the low half makes both match the
        // same entry. Example: 0xFFFFFFFF and 0x0000FFFF both become 0xFFFF.
        const auto quality = static_cast<TW_INT16>(value & 0xFFFF);
        if (const char* name = Find(kJpegQuality, static_cast<TW_UINT16>(quality))) return name;
        // An unnamed quality prints as a signed decimal, for example 75 gives "75".
        return FormatText("%d", quality);
    }
    default: break;
    }
    // Checked before ValueFamily because text capabilities have no value family and would
    // otherwise count as unrecognized.
    if (IsTextCapability(capability)) return FormatText("0x%04X", value);
    const Family family = ValueFamily(capability);
    if (!family.known) return FormatText("Un-recognized Capability 0x%04X", capability);
    if (const char* name = Find(family.names, value)) return name;
    return FormatText("0x%04X", value);
}

std::string capabilityValueName(TW_UINT16 capability, const char* text) {
    if (!IsTextCapability(capability)) return FormatText("Un-recognized Capability 0x%04X", capability);
    // A null text gives an empty string, and FormatText keeps the result to 1023 characters.
    return FormatText("%s", text ? text : "");
}

std::optional<std::string> extImageInfoValueName(TW_UINT16 id, TW_UINT32 value) {
    // The fallback format receives the value itself. Example: TWEI_PATCHCODE with the unnamed
    // value 0x20 gives "Unknown TWPCH 0x:0020".
    auto named = [value](Table table, const char* unknown) -> std::string {
        if (const char* name = Find(table, value)) return name;
        return FormatText(unknown, value);
    };
    switch (id) {
    // Barcode types and page sides have named values, none of which is known
    // here: they print as numbers, as any value without a name does.
    case TWEI_BARCODETYPE:
    // No table is searched: every value prints as hex.
    case TWEI_PAGESIDE: return FormatText("0x%04X", value);
    case TWEI_PIXELFLAVOR: return named(kPixelFlavor, "0x%04X");
    case TWEI_PATCHCODE: return named(kPatchCode, "Unknown TWPCH 0x:%04X");
    case TWEI_BARCODEROTATION: return named(kBarcodeRotation, "Unknown TWBCOR 0x:%04X");
    case TWEI_DESKEWSTATUS: return named(kDeskewStatus, "Unknown TWDSK 0x:%04X");
    case TWEI_MAGTYPE: return named(kMagType, "Unknown TWMD 0x:%04X");
    case TWEI_FILESYSTEMSOURCE: return named(kFileSystemSource, "Un-recognized FileType 0x%04X");
    // nullopt tells infoItemText to print the plain decimal number.
    default: return std::nullopt;
    }
}

std::string infoItemText(const TW_INFO& entry) {
    // A failed entry has no values to read; only its return code is turned into text.
    if (entry.ReturnCode != TWRC_SUCCESS) {
        if (entry.ReturnCode == TWRC_INFONOTSUPPORTED) return "Unsupporetd";
        if (entry.ReturnCode == TWRC_DATANOTAVAILABLE) return "Data Not Available";
        return FormatText("unknown failure %d", entry.ReturnCode);
    }

    // When the values are too large to fit in the entry, Item carries a handle to their block.
    const TW_HANDLE handle = reinterpret_cast<TW_HANDLE>(entry.Item);
    // The bytes of the values: the Item field itself, or the handle's block
    // (never read past its end).
    struct Values {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        bool locked = false;
    };
    // The size is read only after a successful lock, so a refused handle leaves data null and size
    // 0, and no values are read.
    auto fromHandle = [handle]() {
        Values v;
        v.data = static_cast<const std::uint8_t*>(TwainMemLock(handle));
        if (v.data) {
            v.size = TwainMemSize(handle);
            v.locked = true;
        }
        return v;
    };
    // Unlocks only what fromHandle locked, so every lock taken here is matched by exactly one
    // unlock.
    auto release = [handle](const Values& v) {
        if (v.locked) TwainMemUnlock(handle);
    };

    const TW_UINT16 type = entry.ItemType;
    // The scalar item types, each of fixed size, which may be stored inline or in a block.
    if (type <= TWTY_BOOL) {
        const std::size_t itemSize = twainItemSize(type);
        const std::size_t total = itemSize * entry.NumItems;
        Values v;
        // Values whose total size fits the inline limit sit in the Item field itself; larger ones
        // are in the handle's block.
        if (total > kTwainInfoInlineBytes) {
            v = fromHandle();
        } else {
            v.data = reinterpret_cast<const std::uint8_t*>(&entry.Item);
            v.size = sizeof entry.Item;
        }
        std::string out;
        // Stops at the item count, at the end of the bytes actually present or once the text is
        // full. Example: with 2-byte items and an 8-byte block, at most 4 items are printed even
        // if NumItems says 10.
        for (std::size_t i = 0; i < entry.NumItems && (i + 1) * itemSize <= v.size && out.size() < 1023; ++i) {
            const std::uint8_t* p = v.data + i * itemSize;
            switch (type) {
            case TWTY_INT8: AppendCapped(out, FormatText("%d ", static_cast<std::int8_t>(*p))); break;
            case TWTY_INT16: {
                std::int16_t x;
                // memcpy reads items at any alignment, because they are packed back to back in the
                // block.
                std::memcpy(&x, p, 2);
                AppendCapped(out, FormatText("%d ", x));
                break;
            }
            case TWTY_INT32: {
                std::int32_t x;
                std::memcpy(&x, p, 4);
                AppendCapped(out, FormatText("%d ", x));
                break;
            }
            case TWTY_UINT8: AppendCapped(out, FormatText("%u ", *p)); break;
            case TWTY_UINT16:
            case TWTY_UINT32: {
                TW_UINT32 x = 0;
                if (type == TWTY_UINT16) {
                    std::uint16_t y;
                    std::memcpy(&y, p, 2);
                    x = y;
                } else {
                    std::memcpy(&x, p, 4);
                }
                // Both widths are widened to 32 bits so the same value names serve 16-bit and
                // 32-bit entries.
                if (auto name = extImageInfoValueName(entry.InfoID, x))
                    AppendCapped(out, *name + " ");
                else
                    AppendCapped(out, FormatText("%u ", x));
                break;
            }
            case TWTY_BOOL: {
                std::uint16_t x;
                std::memcpy(&x, p, 2);
                // Any non-zero 16-bit value counts as true.
                AppendCapped(out, x ? "True " : "False ");
                break;
            }
            default: break;
            }
        }
        release(v);
        // Each value is followed by a blank, so a non-empty text ends with one.
        return out;
    }
    if (type == TWTY_FRAME) {
        const Values v = fromHandle();
        std::string out;
        // All four fields must lie in the block; otherwise the text stays empty. The fields are
        // read at offsets 0, 4, 8 and 12.
        if (v.data && v.size >= sizeof(TW_FRAME))
            out = FormatText("%0.2f  %.2f  %.2f  %.2f", Fix32Value(v.data), Fix32Value(v.data + 4),
                             Fix32Value(v.data + 8), Fix32Value(v.data + 12));
        release(v);
        return out;
    }
    if (type >= TWTY_STR32 && type <= TWTY_STR1024) {
        const Values v = fromHandle();
        std::string out;
        if (v.data) {
            // Bounded by the string type's size and by the block, so text without a terminator is
            // never read past either.
            const std::size_t limit = std::min(twainItemSize(type), v.size);
            const auto* text = reinterpret_cast<const char*>(v.data);
            out.assign(text, strnlen(text, limit));
            // Kept to the same 1023-character limit as the other entry texts.
            if (out.size() > 1023) out.resize(1023);
        }
        release(v);
        return out;
    }
    // Only the handle's number is printed; its block is not read.
    if (type == TWTY_HANDLE) return FormatText("Handle 0x:%8" PRIXPTR, entry.Item);
    return FormatText("Unsupporetd Type 0x:%04X", type);
}

std::optional<TW_UINT16> capabilityIdByName(std::string_view name) {
    // CAP_CUSTOMBASE is missing from kCapabilities, so it is matched here first.
    if (name == "CAP_CUSTOMBASE") return CAP_CUSTOMBASE;
    if (auto v = FindByName(kCapabilities, name)) return static_cast<TW_UINT16>(*v);
    return std::nullopt;
}

std::optional<TW_UINT16> extImageInfoIdByName(std::string_view name) {
    if (auto v = FindByName(kExtImageInfo, name)) return static_cast<TW_UINT16>(*v);
    return std::nullopt;
}

std::optional<TW_UINT32> capabilityValueByName(TW_UINT16 capability, std::string_view name) {
    // A capability without a family, or with an empty table, always gives nullopt. For
    // ICAP_JPEGQUALITY the result is the 16-bit value stored in the table.
    return FindByName(ValueFamily(capability).names, name);
}

// Falls back to at least four lower-case hex digits, unlike the upper-case fallbacks used for
// diagnostics.
std::string twainDgName(TW_UINT32 dg) {
    switch (dg) {
    case DG_CONTROL: return "DG_CONTROL";
    case DG_IMAGE: return "DG_IMAGE";
    case DG_AUDIO: return "DG_AUDIO";
    default: return FormatText("DG_0x%04lx", static_cast<unsigned long>(dg));
    }
}

std::string twainDatName(TW_UINT16 dat) {
    if (const char* name = Find(kDats, dat)) return name;
    return FormatText("DAT_0x%04x", dat);
}

std::string twainMsgName(TW_UINT16 msg) {
    if (const char* name = Find(kMsgs, msg)) return name;
    return FormatText("MSG_0x%04x", msg);
}

// Unlike capabilityName, this makes no distinction between custom and unknown ids: both print as
// "CAP_0x%04x".
std::string twainCapName(TW_UINT16 capability) {
    if (const char* name = Find(kCapabilities, capability)) return name;
    if (capability == CAP_CUSTOMBASE) return "CAP_CUSTOMBASE";
    return FormatText("CAP_0x%04x", capability);
}

std::string twainRcName(TW_UINT16 rc) {
    if (const char* name = Find(kReturnCodes, rc)) return name;
    return FormatText("TWRC_0x%04x", rc);
}

std::string twainCcName(TW_UINT16 cc) {
    if (const char* name = Find(kConditionCodes, cc)) return name;
    return FormatText("TWCC_0x%04x", cc);
}

std::string twainConTypeName(TW_UINT16 conType) {
    switch (conType) {
    case TWON_ARRAY: return " TWON_ARRAY";
    case TWON_ENUMERATION: return " TWON_ENUMERATION";
    case TWON_ONEVALUE: return " TWON_ONEVALUE  ";
    case TWON_RANGE: return " TWON_RANGE";
    case TWON_DONTCARE16: return " TWON_DONTCARE16";
    default: return FormatText(" TWON_0x%04x", conType);
    }
}
