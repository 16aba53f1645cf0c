package nemb

// RecordLayouts gives the tests the layouts this binding reads the identity records with.
var RecordLayouts = recordLayouts

// PositionWords gives the tests the reasons this binding explains with their position.
var PositionWords = positionWords
