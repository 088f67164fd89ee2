# MAX_LEN: an API reply (VLAPIRequest::kMaxReplyBytes).
skyvexer_fuzz(OpenReplyPrecache MAX_LEN 524288 ITERATIONS 300 LIBS velmora_sdk)
