# MAX_LEN: an API reply (VLAPIRequest::kMaxReplyBytes).
skyvexer_fuzz(AdContentUnit MAX_LEN 524288 LIBS velmora_sdk)
