module nemb

go 1.19
