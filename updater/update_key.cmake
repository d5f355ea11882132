# Which key a build may check update installers against. A release build
# (CMAKE_BUILD_TYPE Release or MinSizeRel, or VELTMARK_RELEASE on) never trusts
# the development key, whose private half is in the repository.

# Stops the configuration when `key` may not be used: not the base64 of a
# 32-byte Ed25519 key, or the development key in a release build.
function(veltmark_check_update_key key dev_key release build_type)
    string(LENGTH "${key}" _length)
    if(NOT _length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+=$")
        message(FATAL_ERROR "VELTMARK_UPDATE_PUBLIC_KEY must be the base64 of a raw 32-byte Ed25519 key (44 characters)")
    endif()
    if(release OR build_type MATCHES "^(Release|MinSizeRel)$")
        if(key STREQUAL dev_key)
            message(FATAL_ERROR "A release build needs its own update key: pass -DVELTMARK_UPDATE_PUBLIC_KEY=<base64 of "
                                "the release Ed25519 public key>. The development key's private half is in the "
                                "repository, so anyone could sign an installer this build would run.")
        endif()
    elseif(key STREQUAL dev_key)
        message(STATUS "Updater: installers are checked against the development key (not for release)")
    endif()
endfunction()

# Run as a script (cmake -DKEY=... -DDEV_KEY=... -DRELEASE=... -DBUILD_TYPE=... -P):
# the check alone, for the tests.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    veltmark_check_update_key("${KEY}" "${DEV_KEY}" "${RELEASE}" "${BUILD_TYPE}")
endif()
