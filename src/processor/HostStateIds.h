#pragma once

/** The names of the host state tree "ZEP_STATE": its type, root properties and children. The
    state writer and reader and the user preset import name them through these constants.
*/
namespace zep::HostStateIds
{
inline constexpr const char* stateType = "ZEP_STATE";
inline constexpr const char* parametersType = "PARAMETERS";
inline constexpr const char* parameterType = "PARAM";
inline constexpr const char* presetEditType = "PRESET_EDIT";

/** The parameter schema of the state this version writes; older ones are migrated. */
inline constexpr int currentSchemaVersion = 32;

inline constexpr const char* schemaVersion = "schemaVersion";
inline constexpr const char* currentProgram = "currentProgram";
inline constexpr const char* hostProgram = "hostProgram";
inline constexpr const char* currentProgramId = "currentProgramId";
inline constexpr const char* activePresetId = "activePresetId";
inline constexpr const char* activeProjectId = "activeProjectId";
inline constexpr const char* requestedProjectId = "requestedProjectId";
inline constexpr const char* activeProjectSourceRevision = "activeProjectSourceRevision";
inline constexpr const char* requestedBankId = "requestedBankId";
/** The name older versions wrote for requestedBankId. */
inline constexpr const char* activeBankId = "activeBankId";
inline constexpr const char* loadedBankId = "loadedBankId";
inline constexpr const char* requestedMappingJson = "requestedMappingJson";
inline constexpr const char* activePresetJson = "activePresetJson";
inline constexpr const char* selectedSpeakerIrId = "selectedSpeakerIrId";
inline constexpr const char* selectedFarSpeakerIrId = "selectedFarSpeakerIrId";

/** The "PARAM" child properties. */
inline constexpr const char* parameterId = "id";
inline constexpr const char* parameterValue = "value";
} // namespace zep::HostStateIds
