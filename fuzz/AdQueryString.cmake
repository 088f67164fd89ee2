# MAX_LEN: a content page (VLURLLoader::kMaxPageBytes).
skyvexer_fuzz(AdQueryString MAX_LEN 1048576 LIBS velmora_sdk)
