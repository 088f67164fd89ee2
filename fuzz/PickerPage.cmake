skyvexer_fuzz(PickerPage LIBS ios_sdk)
