#pragma once
// Every record of the data model and its JSON forms.

#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/command_args.h"
#include "shared/model/command_results.h"
#include "shared/model/enrichment.h"
#include "shared/model/enums.h"
#include "shared/model/playback_session.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
