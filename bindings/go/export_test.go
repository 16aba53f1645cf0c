package nemb

// RecordLayouts gives the tests the layouts this binding reads the identity records with.
var RecordLayouts = recordLayouts
